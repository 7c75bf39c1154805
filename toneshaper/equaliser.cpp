/*
 * Designs one peaking biquad per band and runs 16-bit samples through them in series. Process
 * works sample by sample in double precision, so rounding to 16 bits happens only at the input and
 * the end of the chain. The sections keep their delay values between calls, so consecutive calls
 * must carry consecutive pieces of one signal.
 */
#include "equaliser.h"

#include <cmath>

#include "sample_limit.h"

namespace toneshaper {
namespace {

constexpr double kSampleRate = 16000.0;
constexpr double kPi = 3.14159265;  // to eight places, as the band responses assume

}  // namespace

PeakingSection PeakingSection::Design(const Band& band) {
  // A is the square root of the peak gain: -20 gives 0.316, and the peak is A * A = 0.1.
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

void Equaliser::Process(const std::int16_t* in, std::int16_t* out, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) {
    // Limited before the first section too: 30000 * 1.1 enters as 32767.
    double x = LimitTruncate(static_cast<double>(in[n]) * kOutputGain);
    for (auto& s : sections_) x = s.Run(x);
    out[n] = LimitTruncate(x);
  }
}

}  // namespace toneshaper
