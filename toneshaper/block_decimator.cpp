#include "block_decimator.h"

#include <algorithm>

#include "lowpass_filter.h"
#include "sample_limit.h"

namespace toneshaper {

const LowpassTable* BlockDecimator::TableFor(std::uint32_t rate) {
  for (const auto& t : kLowpassTables)
    if (t.rate == rate) return &t;
  return nullptr;
}

std::size_t BlockDecimator::Process(const std::int16_t* x, std::size_t m, std::int16_t* out) {
  m = std::min(m, kMaxBlock);
  if (m == 0) return 0;
  std::copy(x, x + m, buf_.begin() + kHistory);
  // Outputs past m (whole groups only) read stale block values and are
  // never used.
  BestLowpassKernel()(buf_.data() + kHistory, h_.data(), m, sums_.data());
  for (std::size_t n = 0; n < m; ++n) t_[n] = LimitTruncate(sums_[n]);

  std::size_t produced = 0;
  double pos = 0.0;
  std::size_t i = 0;
  while (i + 1 < m) {
    while (pos > 1.0) {
      pos -= 1.0;
      ++i;
    }
    if (i + 1 >= m) break;
    double a = t_[i], b = t_[i + 1];
    out[produced++] = LimitTruncate(a + pos * (b - a));
    pos += step_;
  }

  // The last kHistory samples of history-then-block carry over.
  std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(m), buf_.begin() + static_cast<std::ptrdiff_t>(m + kHistory),
            buf_.begin());
  return produced;
}

}  // namespace toneshaper
