// The player's settings, taken from the environment and read again whenever
// a value changes, so one process can switch images, faults and logs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace fwport {

struct Settings {
  std::string image;                  // empty: no player attached
  std::optional<std::uint32_t> jedec; // FWPORT_JEDEC as a big-endian word
  std::string faultRules;             // FWPORT_FAULT as given
  std::string log;                    // empty: no log
  std::uint32_t battery = 1;
};

// Watches the FWPORT_* variables.
class SettingsWatch {
 public:
  // Where the variables come from: the environment unless told otherwise
  // (tests and the fuzzer feed values without growing the environment).
  using Lookup = std::function<std::optional<std::string>(const char* name)>;
  SettingsWatch();
  explicit SettingsWatch(Lookup lookup) : lookup_(std::move(lookup)) {}
  // Reads the environment; returns true when FWPORT_FAULT took a value
  // other than the one seen last (its counting starts again then).
  bool Refresh();
  const Settings& Current() const { return current_; }

 private:
  struct Raw {
    std::optional<std::string> image, jedec, fault, log, battery;
    bool operator==(const Raw&) const = default;
  };
  Lookup lookup_;
  bool seen_ = false;
  Raw raw_;
  Settings current_;
};

// "C84017C8" -> 0xC84017C8; nullopt unless exactly 8 hex digits.
std::optional<std::uint32_t> ParseJedec(const std::string& text);

}  // namespace fwport
