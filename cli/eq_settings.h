// Checks an equaliser settings file before the tone library reads it: the
// library takes a missing key as 9999, which silences the story.
#pragma once

#include <string>

namespace cli {

inline constexpr int kEqBands = 10;
// Centre frequencies stay below half the 16 kHz output rate.
inline constexpr int kEqMinFrequency = 20;
inline constexpr int kEqMaxFrequency = 7999;
inline constexpr int kEqMaxGain = 24;  // dB, either way

// Empty when every [BandN] has freqC and gain in range; otherwise one line
// naming the file, the section and the key.
std::string CheckEqualiserFile(const std::string& path);

// The rules in a few lines, for --help.
std::string EqualiserRulesHelp();

}  // namespace cli
