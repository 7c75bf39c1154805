#include "block_decimator.h"

#include <algorithm>

#include "sample_limit.h"

namespace toneshaper {

const LowpassTable* BlockDecimator::TableFor(std::uint32_t rate) {
  for (const auto& t : kLowpassTables)
    if (t.rate == rate) return &t;
  return nullptr;
}

// Each sum runs over k = 0..100 in order; four outputs at a time keep the
// additions independent without reordering any one of them.
void BlockDecimator::Filter(std::size_t m) {
  for (std::size_t n = 0; n < m; n += kLanes) {
    const double* x = &buf_[kHistory + n];
    double sum[kLanes] = {};
    for (std::size_t k = 0; k < kLowpassTaps; ++k) {
      const double hk = h_[k];
      const double* xk = x - k;
      for (std::size_t j = 0; j < kLanes; ++j) sum[j] += xk[j] * hk;
    }
    for (std::size_t j = 0; j < kLanes && n + j < m; ++j) t_[n + j] = LimitTruncate(sum[j]);
  }
}

std::size_t BlockDecimator::Process(const std::int16_t* x, std::size_t m, std::int16_t* out) {
  m = std::min(m, kMaxBlock);
  std::copy(x, x + m, buf_.begin() + kHistory);
  Filter(m);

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
