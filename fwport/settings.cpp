/*
 * Turns the FWPORT_* variables into a Settings value. Refresh compares the raw texts with those
 * seen last and parses them only after a change, with defaults for unset or unusable values.
 */
#include "fwport/settings.h"

#include <cstdlib>

#include "platform/system.h"

namespace fwport {

std::optional<std::uint32_t> ParseJedec(const std::string& text) {
  if (text.size() != 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  return v;
}

namespace {

std::uint32_t ParseBattery(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 1;
  char* end = nullptr;
  // Base 0 reads "0x10" as 16 and "010" as 8; text after the number is ignored.
  unsigned long long v = std::strtoull(text->c_str(), &end, 0);
  if (end == text->c_str()) return 1;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

SettingsWatch::SettingsWatch() : lookup_([](const char* name) { return plat::GetEnv(name); }) {}

bool SettingsWatch::Refresh() {
  Raw now{lookup_("FWPORT_IMAGE"), lookup_("FWPORT_JEDEC"), lookup_("FWPORT_FAULT"), lookup_("FWPORT_LOG"),
          lookup_("FWPORT_BATTERY")};
  if (seen_ && now == raw_) return false;
  // The first read counts as a change even with no rules set, and unset differs from empty. A new
  // image or log alone leaves the fault counts running.
  bool faultChanged = !seen_ || now.fault != raw_.fault;
  seen_ = true;
  raw_ = now;
  current_.image = now.image.value_or("");
  current_.jedec = now.jedec ? ParseJedec(*now.jedec) : std::nullopt;
  current_.faultRules = now.fault.value_or("");
  current_.log = now.log.value_or("");
  current_.battery = ParseBattery(now.battery);
  return faultChanged;
}

}  // namespace fwport
