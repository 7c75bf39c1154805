/*
 * Sends sines, a ramp and a constant through an Equaliser and checks the result, either as a level
 * at one frequency or sample by sample. Each test uses Shape, directly or through Boost, and Shape
 * builds a fresh Equaliser per call, so no filter state leaks from one signal into the next. Boost
 * adds the level measurement and divides out the fixed gain, so flat bands read as 0 dB. Only the
 * last test keeps one Equaliser over several calls, to compare it with a single call.
 */
#include "equaliser.h"

#include "wav_fixture.h"

namespace toneshaper {
namespace {

using testing::Amplitude;
using testing::Sine;

std::vector<std::int16_t> Shape(const BandTable& bands, const std::vector<std::int16_t>& in) {
  std::vector<std::int16_t> out(in.size());
  Equaliser(bands).Process(in.data(), out.data(), in.size());
  return out;
}

BandTable FlatBands() {
  BandTable t = DefaultBands();
  for (auto& b : t) b.gain = 0;
  return t;
}

double Db(double ratio) { return 20 * std::log10(ratio); }

// Level change of a sine through the cascade, on top of the factor 1.1.
double Boost(const BandTable& bands, double freq) {
  // Two seconds at 16 kHz, of which only the second is measured, once the filters' start-up has
  // died away. One second holds whole cycles of any integer frequency, which Amplitude needs for
  // an exact result.
  auto in = Sine(freq, 16000, 8000, 32000);
  auto out = Shape(bands, in);
  return Db(Amplitude(out, freq, 16000, 16000) / (1.1 * Amplitude(in, freq, 16000, 16000)));
}

TEST(Equaliser, DefaultBandsShapeTheLowMidsOnly) {
  struct Case {
    double freq, db;
  };
  const Case cases[] = {{160, 3.0}, {320, 2.1}, {500, 1.1}, {1000, 1.0},
                        {2000, 0.0}, {3000, 0.0}, {4000, 0.0}, {6000, 0.0}};
  for (const auto& c : cases) EXPECT_NEAR(Boost(DefaultBands(), c.freq), c.db, 0.1) << c.freq << " Hz";
}

TEST(Equaliser, NegativeGainsCutTheirBands) {
  BandTable t = FlatBands();
  t[3].gain = -6;   // 1000 Hz
  t[0].gain = -12;  // 160 Hz
  EXPECT_NEAR(Boost(t, 1000), -6.0, 0.1);
  EXPECT_NEAR(Boost(t, 160), -12.0, 0.1);
  EXPECT_NEAR(Boost(t, 5000), 0.0, 0.05);
}

TEST(Equaliser, FlatBandsLeaveOnlyTheOutputGain) {
  std::vector<std::int16_t> in;
  // 29000 * 1.1 = 31900 still fits 16 bits, so nothing clips and only rounding can make a
  // difference.
  for (int v = -29000; v <= 29000; v += 97) in.push_back(static_cast<std::int16_t>(v));
  auto out = Shape(FlatBands(), in);
  for (std::size_t i = 0; i < in.size(); ++i) {
    auto gained = static_cast<int>(in[i] * 1.1);
    ASSERT_LE(std::abs(out[i] - gained), 1) << in[i];
  }
}

TEST(Equaliser, ClipsAfterTheGainAndAgainAfterTheCascade) {
  // A full-scale tone is clipped by the gain stage; the cut band then lowers
  // the fundamental but leaves the clipping's odd harmonics standing.
  BandTable cut = FlatBands();
  cut[3].gain = -20;  // 1000 Hz
  auto full = Shape(cut, Sine(1000, 16000, 32767, 32000));
  EXPECT_GT(Amplitude(full, 3000, 16000, 16000), 300);
  auto quiet = Shape(cut, Sine(1000, 16000, 16000, 32000));
  EXPECT_LT(Amplitude(quiet, 3000, 16000, 16000), 20);

  // A boost beyond full scale clips to the 16-bit limits.
  BandTable boost = FlatBands();
  boost[3].gain = 12;
  // 20000 * 1.1 = 22000 passes the gain stage unclipped; 12 dB is a factor of about 4, so the
  // cascade reaches some 88000 and has to clip on both sides.
  auto loud = Shape(boost, Sine(1000, 16000, 20000, 16000));
  EXPECT_EQ(*std::max_element(loud.begin(), loud.end()), 32767);
  EXPECT_EQ(*std::min_element(loud.begin(), loud.end()), -32768);

  // A peaking band has unity gain at 0 Hz, so the clipped constant must come back unchanged once
  // the filters have settled.
  auto dc = Shape(DefaultBands(), std::vector<std::int16_t>(20000, 32767));
  EXPECT_NEAR(dc.back(), 32767, 1);
}

TEST(Equaliser, ValuesThatOverflowGiveSilence) {
  BandTable t{};
  for (auto& b : t) b = {9999, 9999, 6};  // what an empty settings file gives
  auto out = Shape(t, Sine(440, 16000, 10000, 4000));
  for (auto v : out) ASSERT_EQ(v, 0);
}

TEST(Equaliser, StatesRunOnAcrossCalls) {
  auto in = Sine(250, 16000, 9000, 3000);
  auto whole = Shape(DefaultBands(), in);
  Equaliser eq(DefaultBands());
  std::vector<std::int16_t> parts(in.size());
  // 250 Hz has a period of 64 samples, so the cut at 1000 falls inside a cycle and any lost state
  // would show.
  eq.Process(in.data(), parts.data(), 1000);
  eq.Process(in.data() + 1000, parts.data() + 1000, 2000);
  EXPECT_EQ(parts, whole);
}

}  // namespace
}  // namespace toneshaper
