// Output gain and the cascade of ten peaking-EQ biquads at 16000 Hz.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "band_table.h"

namespace toneshaper {

inline constexpr double kOutputGain = 1.1;

// One peaking section, coefficients normalised by a0.
struct PeakingSection {
  double b0, b1, b2, a1, a2;
  double w1 = 0.0, w2 = 0.0;

  static PeakingSection Design(const Band& band);

  double Run(double x) {
    double w = x - a1 * w1 - a2 * w2;
    double y = b0 * w + b1 * w1 + b2 * w2;
    w2 = w1;
    w1 = w;
    return y;
  }
};

class Equaliser {
 public:
  explicit Equaliser(const BandTable& bands);

  // Gain, then the ten sections; states run on across calls.
  void Process(const std::int16_t* in, std::int16_t* out, std::size_t count);

 private:
  std::array<PeakingSection, kBandCount> sections_;
};

}  // namespace toneshaper
