// The whole conversion behind the export: settings, header, conversion to
// 16 kHz mono with gain and equaliser on the way, in bounded pieces.
#pragma once

#include <cstdint>

namespace toneshaper {

// Returns one of the TONESHAPER_* results; `settingsPath` may be null.
std::int32_t ConvertAudio(const char* inputPath, const char* outputPath, const char* settingsPath);

}  // namespace toneshaper
