// Limit-then-truncate to a 16-bit sample, the rule of every stage.
#pragma once

#include <cmath>
#include <cstdint>

namespace toneshaper {

// Limits to -32768..32767, then truncates toward zero. A value that is not
// finite has no meaningful sample and gives 0.
inline std::int16_t LimitTruncate(double v) {
  if (!std::isfinite(v)) return 0;
  if (v > 32767.0) v = 32767.0;
  if (v < -32768.0) v = -32768.0;
  return static_cast<std::int16_t>(v);
}

}  // namespace toneshaper
