#include "equaliser.h"

#include <algorithm>
#include <cmath>

#include "sample_limit.h"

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
  for (; t < count; ++t) {
    x[0] = LimitTruncate(static_cast<double>(in[t]) * kOutputGain);
    out[t - kLast] = LimitTruncate(sections_[kLast].Run(x[kLast]));
    for (std::size_t b = kLast; b-- > 0;) x[b + 1] = sections_[b].Run(x[b]);
  }
  if (count == 0) return;
  for (; t < count + kLast; ++t) step(t, t - count + 1, std::min(t, kLast));
}

}  // namespace toneshaper
