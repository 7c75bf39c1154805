// Fixed-point DCT-IV of the transform coder, for 320 or 640 points.
#pragma once

#include <cstdint>

namespace g7221 {

// Forward transform of the windowed frame; `in` is used as scratch.
void Dct4Analysis(std::int16_t* in, std::int16_t* out, int length);
// Inverse transform of decoded coefficients (`in` is left untouched).
void Dct4Synthesis(const std::int16_t* in, std::int16_t* out, int length);

}  // namespace g7221
