#include "band_table.h"

#include <cstdint>

#include "platform/files.h"
#include "platform/profile.h"

namespace toneshaper {
namespace {

struct BandDefault {
  double centreFrequency, gain, q;
};

// The library's own built-in bands, used where no settings file is given.
constexpr std::array<BandDefault, kBandCount> kDefaults = {{
    {160, 3, 8},
    {320, 2, 6},
    {500, 1, 6},
    {1000, 1, 6},
    {1500, 0, 6},
    {2000, 0, 6},
    {2500, 0, 6},
    {3000, 0, 6},
    {3500, 0, 6},
    {4000, 0, 8},
}};

}  // namespace

BandTable DefaultBands() {
  BandTable t{};
  for (std::size_t i = 0; i < kBandCount; ++i) t[i] = {kDefaults[i].centreFrequency, kDefaults[i].gain, kDefaults[i].q};
  return t;
}

std::optional<BandTable> BandsFromSettings(const std::string& path) {
  // The profile reader treats an unreadable file like missing keys; a named
  // file that cannot be read is an error of its own.
  if (!plat::File::Open(path, plat::File::Mode::kRead)) return std::nullopt;
  BandTable t{};
  for (std::size_t i = 0; i < kBandCount; ++i) {
    std::string section = "Band" + std::to_string(i + 1);
    auto freq = static_cast<std::uint32_t>(plat::ReadProfileInt(section, "freqC", kMissingSetting, path));
    std::int32_t gain = plat::ReadProfileInt(section, "gain", kMissingSetting, path);
    t[i] = {static_cast<double>(freq), static_cast<double>(gain), kDefaults[i].q};
  }
  return t;
}

}  // namespace toneshaper
