/*
 * Checks an equaliser settings file band by band and returns the first problem as a message, or an
 * empty string when there is none. Each band needs both integers, which are fetched through a
 * helper that can tell a missing key from any stored number. The help text is built from the same
 * limits as the check, so the two stay in step.
 */
#include "cli/eq_settings.h"

#include <cstdint>
#include <limits>

#include "platform/files.h"
#include "platform/profile.h"

namespace cli {

namespace {

// The reader gives its default for a missing key: two different defaults
// tell a missing key from any value written in the file.
bool Read(const std::string& section, const char* key, const std::string& path, std::int32_t* value) {
  constexpr std::int32_t kA = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kB = kA + 1;
  const std::int32_t a = plat::ReadProfileInt(section, key, kA, path);
  if (a != kA) {
    *value = a;
    return true;
  }
  // Reached when the first read gave kA, either as the default or as the stored number. A stored
  // kA comes back unchanged here and counts as found; a missing key now gives kB.
  const std::int32_t b = plat::ReadProfileInt(section, key, kB, path);
  *value = b;
  return b != kB;
}

}  // namespace

std::string CheckEqualiserFile(const std::string& path) {
  // Tested first so that an unreadable file gets its own message instead of one about a missing
  // key.
  if (!plat::ReadWholeFile(path)) return "cannot read equaliser settings " + path;
  for (int band = 1; band <= kEqBands; ++band) {
    const std::string section = "Band" + std::to_string(band);
    const std::string where = "equaliser settings " + path + ": [" + section + "] ";
    std::int32_t freq = 0, gain = 0;
    if (!Read(section, "freqC", path, &freq)) return where + "has no freqC";
    // Both limits are themselves allowed.
    if (freq < kEqMinFrequency || freq > kEqMaxFrequency)
      return where + "freqC=" + std::to_string(freq) + " is outside " + std::to_string(kEqMinFrequency) + " to " +
             std::to_string(kEqMaxFrequency) + " Hz";
    if (!Read(section, "gain", path, &gain)) return where + "has no gain";
    if (gain < -kEqMaxGain || gain > kEqMaxGain)
      return where + "gain=" + std::to_string(gain) + " is outside -" + std::to_string(kEqMaxGain) + " to " +
             std::to_string(kEqMaxGain) + " dB";
  }
  return {};
}

std::string EqualiserRulesHelp() {
  return "sections [Band1]..[Band" + std::to_string(kEqBands) + "], each with freqC (" +
         std::to_string(kEqMinFrequency) + "-" + std::to_string(kEqMaxFrequency) + " Hz) and gain (-" +
         std::to_string(kEqMaxGain) + " to " + std::to_string(kEqMaxGain) + " dB); every key is required";
}

}  // namespace cli
