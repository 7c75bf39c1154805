#include "block_decimator.h"

#include <algorithm>

#include "lowpass_filter.h"
#include "sample_limit.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace toneshaper {
namespace {

void Widen(const std::int16_t* x, std::size_t m, double* out) {
  std::size_t n = 0;
#if defined(__SSE2__)
  for (; n + 8 <= m; n += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + n));
    __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
    _mm_storeu_pd(out + n, _mm_cvtepi32_pd(lo));
    _mm_storeu_pd(out + n + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(lo, 0xEE)));
    _mm_storeu_pd(out + n + 4, _mm_cvtepi32_pd(hi));
    _mm_storeu_pd(out + n + 6, _mm_cvtepi32_pd(_mm_shuffle_epi32(hi, 0xEE)));
  }
#endif
  for (; n < m; ++n) out[n] = x[n];
}

// LimitTruncate of sums that are finite by construction, kept as doubles.
void LimitTruncateSums(const double* v, std::size_t m, double* out) {
  std::size_t n = 0;
#if defined(__SSE2__)
  const __m128d lo = _mm_set1_pd(-32768.0), hi = _mm_set1_pd(32767.0);
  for (; n + 2 <= m; n += 2) {
    __m128d c = _mm_min_pd(_mm_max_pd(_mm_loadu_pd(v + n), lo), hi);
    _mm_storeu_pd(out + n, _mm_cvtepi32_pd(_mm_cvttpd_epi32(c)));
  }
#endif
  for (; n < m; ++n) out[n] = LimitTruncate(v[n]);
}

}  // namespace

const LowpassTable* BlockDecimator::TableFor(std::uint32_t rate) {
  for (const auto& t : kLowpassTables)
    if (t.rate == rate) return &t;
  return nullptr;
}

std::size_t BlockDecimator::Process(const std::int16_t* x, std::size_t m, std::int16_t* out) {
  m = std::min(m, kMaxBlock);
  if (m == 0) return 0;
  Widen(x, m, buf_.data() + kHistory);
  // Outputs past m (whole groups only) read stale block values and are
  // never used.
  BestLowpassKernel()(buf_.data() + kHistory, h_.data(), m, sums_.data());
  LimitTruncateSums(sums_.data(), m, t_.data());

  std::size_t produced = 0;
  double pos = 0.0;
  std::size_t i = 0;
  while (i + 1 < m) {
    // Subtracting 1 while pos > 1 is exact at these magnitudes, so the
    // whole count can go at once.
    if (pos > 1.0) {
      auto whole = static_cast<std::size_t>(pos);
      if (static_cast<double>(whole) == pos) --whole;
      pos -= static_cast<double>(whole);
      i += whole;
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
