#include "equaliser.h"

#include <algorithm>
#include <cmath>

#include "sample_limit.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace toneshaper {
namespace {

constexpr double kSampleRate = 16000.0;
constexpr double kPi = 3.14159265;  // to eight places, as the band responses assume

}  // namespace

PeakingSection PeakingSection::Design(const Band& band) {
  double A = std::pow(10.0, band.gain * 0.025);
  double w0 = (2.0 / kSampleRate) * band.centreFrequency * kPi;
  double sn = std::sin(w0), cs = std::cos(w0);
  double alpha = sn / (2.0 * band.q);
  double b0 = 1.0 + alpha * A, b1 = -2.0 * cs, b2 = 1.0 - alpha * A;
  double a0 = 1.0 + alpha / A, a1 = -2.0 * cs, a2 = 1.0 - alpha / A;
  double k = 1.0 / a0;
  PeakingSection s{};
  s.b0 = b0 * k;
  s.b1 = b1 * k;
  s.b2 = b2 * k;
  s.a1 = a1 * k;
  s.a2 = a2 * k;
  return s;
}

Equaliser::Equaliser(const BandTable& bands) {
  for (std::size_t i = 0; i < kBandCount; ++i) sections_[i] = PeakingSection::Design(bands[i]);
}

// Band b works on sample t - b in step t: each section still sees its
// samples in order with the same arithmetic, but the ten recursions of one
// step are independent and overlap instead of waiting on one another.
void Equaliser::Process(const std::int16_t* in, std::int16_t* out, std::size_t count) {
  if (count == 0) return;
  constexpr std::size_t kLast = kBandCount - 1;
  std::array<double, kBandCount> x{};  // x[b]: the value waiting for band b
  // Runs bands lo..hi of step t, the last band first, so that each band's
  // result waits one step before the next band takes it.
  auto step = [&](std::size_t t, std::size_t lo, std::size_t hi) {
    if (t < count) x[0] = LimitTruncate(static_cast<double>(in[t]) * kOutputGain);
    std::size_t b = hi;
    if (b == kLast) {
      out[t - kLast] = LimitTruncate(sections_[kLast].Run(x[kLast]));
      if (b == lo) return;
      --b;
    }
    for (;; --b) {
      x[b + 1] = sections_[b].Run(x[b]);
      if (b == lo) break;
    }
  };
  std::size_t t = 0;
  for (; t < std::min(count, kLast); ++t) step(t, 0, t);
  if (t < count) t = RunAllBands(in, out, t, count, x);
  for (; t < count + kLast; ++t) step(t, t - count + 1, std::min(t, kLast));
}

// Steps t..count-1, every band busy: the same operations as Run, two bands
// to a register. Returns count.
std::size_t Equaliser::RunAllBands(const std::int16_t* in, std::int16_t* out, std::size_t t, std::size_t count,
                                   std::array<double, kBandCount>& x) {
  constexpr std::size_t kLast = kBandCount - 1;
#if defined(__SSE2__)
  static_assert(kBandCount % 2 == 0);
  constexpr std::size_t kPairs = kBandCount / 2;
  // Lane 0 holds band 2i, lane 1 band 2i + 1.
  auto pair = [&](double PeakingSection::*field, std::size_t i) {
    return _mm_set_pd(sections_[2 * i + 1].*field, sections_[2 * i].*field);
  };
  __m128d a1[kPairs], a2[kPairs], b0[kPairs], b1[kPairs], b2[kPairs], w1[kPairs], w2[kPairs], xv[kPairs];
  for (std::size_t i = 0; i < kPairs; ++i) {
    a1[i] = pair(&PeakingSection::a1, i);
    a2[i] = pair(&PeakingSection::a2, i);
    b0[i] = pair(&PeakingSection::b0, i);
    b1[i] = pair(&PeakingSection::b1, i);
    b2[i] = pair(&PeakingSection::b2, i);
    w1[i] = pair(&PeakingSection::w1, i);
    w2[i] = pair(&PeakingSection::w2, i);
    xv[i] = _mm_set_pd(x[2 * i + 1], x[2 * i]);
  }
  for (; t < count; ++t) {
    xv[0] = _mm_move_sd(xv[0], _mm_set_sd(LimitTruncate(static_cast<double>(in[t]) * kOutputGain)));
    __m128d y[kPairs];
#pragma GCC unroll 8
    for (std::size_t i = 0; i < kPairs; ++i) {
      __m128d w = _mm_sub_pd(_mm_sub_pd(xv[i], _mm_mul_pd(a1[i], w1[i])), _mm_mul_pd(a2[i], w2[i]));
      y[i] = _mm_add_pd(_mm_add_pd(_mm_mul_pd(b0[i], w), _mm_mul_pd(b1[i], w1[i])), _mm_mul_pd(b2[i], w2[i]));
      w2[i] = w1[i];
      w1[i] = w;
    }
    out[t - kLast] = LimitTruncate(_mm_cvtsd_f64(_mm_unpackhi_pd(y[kPairs - 1], y[kPairs - 1])));
    // Each band's result moves on to the next band.
    xv[0] = _mm_unpacklo_pd(xv[0], y[0]);
#pragma GCC unroll 8
    for (std::size_t i = 1; i < kPairs; ++i) xv[i] = _mm_shuffle_pd(y[i - 1], y[i], 1);
  }
  for (std::size_t i = 0; i < kPairs; ++i) {
    double lanes[2];
    _mm_storeu_pd(lanes, w1[i]);
    sections_[2 * i].w1 = lanes[0];
    sections_[2 * i + 1].w1 = lanes[1];
    _mm_storeu_pd(lanes, w2[i]);
    sections_[2 * i].w2 = lanes[0];
    sections_[2 * i + 1].w2 = lanes[1];
    _mm_storeu_pd(lanes, xv[i]);
    x[2 * i] = lanes[0];
    x[2 * i + 1] = lanes[1];
  }
#else
  for (; t < count; ++t) {
    x[0] = LimitTruncate(static_cast<double>(in[t]) * kOutputGain);
    out[t - kLast] = LimitTruncate(sections_[kLast].Run(x[kLast]));
    for (std::size_t b = kLast; b-- > 0;) x[b + 1] = sections_[b].Run(x[b]);
  }
#endif
  return count;
}

}  // namespace toneshaper
