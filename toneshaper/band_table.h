// The equaliser's ten bands: built-in defaults or an INI settings file.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace toneshaper {

inline constexpr std::size_t kBandCount = 10;
// What the settings reader gives for a missing section or key.
inline constexpr int kMissingSetting = 9999;

struct Band {
  double centreFrequency;  // Hz
  double gain;             // dB
  double q;
};

using BandTable = std::array<Band, kBandCount>;

BandTable DefaultBands();

// Sections "Band1" to "Band10", keys "freqC" (unsigned) and "gain" (signed);
// a missing key gives 9999, not the default. nullopt when the file cannot be
// opened.
std::optional<BandTable> BandsFromSettings(const std::string& path);

}  // namespace toneshaper
