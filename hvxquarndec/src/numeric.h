// Conversions of double-precision results to the 32-bit values exports return.
#pragma once

#include <cmath>
#include <cstdint>

namespace quarn {

// Truncation toward zero, limited to the 32-bit range (0 for NaN).
inline std::int32_t TruncToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace quarn
