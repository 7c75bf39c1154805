// Synthesis window coefficients in their order of use (generated table).
#pragma once

#include <cstdint>

namespace quarn {

inline constexpr int kWindowSize = 504;
extern const std::int16_t kWindow[kWindowSize];

}  // namespace quarn
