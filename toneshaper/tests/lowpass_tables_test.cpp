// Each committed filter is checked against the response it must have.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "lowpass_tables.h"

namespace toneshaper {
namespace {

// Evaluates the frequency response directly as the sum of h[k] * e^(-2 pi i f k / rate). At 0 Hz
// every factor is 1, which leaves the plain sum of the taps.
double Magnitude(const LowpassTable& t, double freq) {
  std::complex<double> sum = 0;
  for (std::size_t k = 0; k < kLowpassTaps; ++k)
    sum += t.h[k] * std::polar(1.0, -2 * std::numbers::pi * freq * static_cast<double>(k) / t.rate);
  return std::abs(sum);
}

struct Property {
  std::uint32_t rate;
  double halfGainPoint;  // |H| = 0.5
  double dcGain;         // to three places
  double stopbandDb;     // highest level above 8 kHz, roughly
  double head[3];        // h[0..2]
  double centre[3];      // h[48..50]
};

// Rows are paired with kLowpassTables by index, so they must keep its order; the test checks the
// count, then each rate, before it uses a row.
const Property kProperties[] = {
    {48000, 7750, 0.946, -25, {0.0138202, -0.0213708, -0.0134489}, {0.142646, 0.270271, 0.322916}},
    {44100, 7750, 0.956, -27, {-0.0168368, -0.0131679, 0.00915261}, {0.127785, 0.284225, 0.351475}},
    {32000, 7750, 0.980, -34, {0.00434538, -0.00983259, -0.00495465}, {0.0155754, 0.317822, 0.484376}},
    {24000, 7500, 1.000, -73, {-0.000064125, 0.000209183, 0.000023691}, {-0.112043425, 0.293740663, 0.625017531}},
    {22050, 7500, 1.000, -78, {-0.000021466, -0.000107665, 0.000114436}, {-0.143398382, 0.268277535, 0.680266972}},
};

TEST(LowpassTables, MeetTheirResponseProperties) {
  ASSERT_EQ(std::size(kProperties), kLowpassTables.size());
  for (std::size_t i = 0; i < kLowpassTables.size(); ++i) {
    const LowpassTable& t = kLowpassTables[i];
    const Property& p = kProperties[i];
    SCOPED_TRACE(t.rate);
    ASSERT_EQ(t.rate, p.rate);

    // Mirror-symmetric taps give linear phase, the same delay at every frequency, so the two
    // halves must be equal to the bit.
    for (std::size_t k = 0; k < kLowpassTaps; ++k) EXPECT_EQ(t.h[k], t.h[kLowpassTaps - 1 - k]) << k;
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(t.h[k], p.head[k], 5e-7) << k;
      EXPECT_NEAR(t.h[48 + k], p.centre[k], 5e-7) << 48 + k;
    }
    // The middle tap of an ideal lowpass is twice the cutoff over the rate: 2 * 7500 / 24000 =
    // 0.625.
    EXPECT_NEAR(t.h[50], 2 * p.halfGainPoint / t.rate, 0.01);

    double dc = Magnitude(t, 0);
    EXPECT_NEAR(dc, p.dcGain, 0.0005);

    // The response falls through one half within a few hertz of the point.
    double below = Magnitude(t, p.halfGainPoint - 10), above = Magnitude(t, p.halfGainPoint + 10);
    EXPECT_GT(below, 0.5);
    EXPECT_LT(above, 0.5);

    double worst = 0;
    // 8 kHz is half the 16 kHz output rate, so whatever passes above it folds back into the
    // result. The level is absolute, not relative to the gain at 0 Hz: -25 dB is a magnitude of
    // about 0.056.
    for (double f = 8000; f <= t.rate / 2.0; f += 5) worst = std::max(worst, Magnitude(t, f));
    double worstDb = 20 * std::log10(worst);
    EXPECT_NEAR(worstDb, p.stopbandDb, 1.0);
  }
}

}  // namespace
}  // namespace toneshaper
