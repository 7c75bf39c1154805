#include "block_decimator.h"

#include <algorithm>

#include "sample_limit.h"

namespace toneshaper {

const LowpassTable* BlockDecimator::TableFor(std::uint32_t rate) {
  for (const auto& t : kLowpassTables)
    if (t.rate == rate) return &t;
  return nullptr;
}

// Only the filtered samples that the interpolation touches are computed.
std::int16_t BlockDecimator::Filtered(std::size_t n) {
  if (!known_[n]) {
    const std::int16_t* x = &buf_[kHistory + n];
    double sum = 0.0;
    for (std::size_t k = 0; k < kLowpassTaps; ++k) sum += static_cast<double>(x[-static_cast<std::ptrdiff_t>(k)]) * h_[k];
    t_[n] = LimitTruncate(sum);
    known_[n] = true;
  }
  return t_[n];
}

std::size_t BlockDecimator::Process(const std::int16_t* x, std::size_t m, std::int16_t* out) {
  m = std::min(m, kMaxBlock);
  std::copy(x, x + m, buf_.begin() + kHistory);
  std::fill(known_.begin(), known_.end(), false);

  std::size_t produced = 0;
  double pos = 0.0;
  std::size_t i = 0;
  while (i + 1 < m) {
    while (pos > 1.0) {
      pos -= 1.0;
      ++i;
    }
    if (i + 1 >= m) break;
    double a = Filtered(i), b = Filtered(i + 1);
    out[produced++] = LimitTruncate(a + pos * (b - a));
    pos += step_;
  }

  // The last kHistory samples of history-then-block carry over.
  std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(m), buf_.begin() + static_cast<std::ptrdiff_t>(m + kHistory),
            buf_.begin());
  return produced;
}

}  // namespace toneshaper
