// The equaliser against sox's peaking equaliser on a 16 kHz input, where the
// converter only copies.
#include <cstdio>
#include <string>
#include <vector>

#include "toneshaper/toneshaper.h"
#include "../wav_fixture.h"

namespace toneshaper {
namespace {

// What the two must agree to, in dB; the difference is the 16-bit
// truncation after the gain and after the cascade (about 0.8 LSB rms here,
// 69 dB below this signal).
constexpr double kRequiredSnrDb = 65.0;

class SoxCompareTest : public testing::TempDirTest {};

TEST_F(SoxCompareTest, EqualiserMatchesSoxEqualizer) {
  if (!plat::testing::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";

  // Tones across the bands over a little noise, 2 s.
  std::vector<std::int16_t> in;
  std::uint32_t seed = 12345;
  const double tones[] = {110, 160, 330, 480, 1000, 1600, 2400, 3100, 3900, 6000};
  for (int n = 0; n < 32000; ++n) {
    double v = 0;
    for (double f : tones) v += 900 * std::sin(2 * std::numbers::pi * f * n / 16000.0);
    seed = seed * 1664525u + 1013904223u;
    v += static_cast<double>(seed >> 20) - 2048.0;
    in.push_back(static_cast<std::int16_t>(std::lround(v)));
  }
  testing::WriteFile(Path("in.wav"), testing::WavBytes({}, in));

  const int freq[] = {160, 320, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000};
  const int gain[] = {6, -4, 3, -2, 5, -6, 2, -3, 4, -5};
  const int q[] = {8, 6, 6, 6, 6, 6, 6, 6, 6, 8};
  std::string ini;
  std::vector<std::string> effects{"vol", "1.1"};
  for (int i = 0; i < 10; ++i) {
    ini += "[Band" + std::to_string(i + 1) + "]\nfreqC=" + std::to_string(freq[i]) + "\ngain=" + std::to_string(gain[i]) + "\n";
    effects.insert(effects.end(), {"equalizer", std::to_string(freq[i]), std::to_string(q[i]) + "q", std::to_string(gain[i])});
  }
  testing::WriteFile(Path("eq.ini"), ini);

  ::testing::internal::CaptureStderr();
  std::int32_t r = AudioConvert(Path("in.wav").c_str(), Path("out.wav").c_str(), Path("eq.ini").c_str());
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(r, TONESHAPER_DONE);
  auto ours = testing::Samples44(testing::ReadFile(Path("out.wav")));

  std::vector<std::string> cmd{"sox", "-q", Path("in.wav"), "-t", "raw", "-e", "floating-point", "-b", "32", Path("sox.raw")};
  cmd.insert(cmd.end(), effects.begin(), effects.end());
  std::string text;
  for (const auto& a : cmd) text += a + " ";
  ASSERT_EQ(plat::testing::RunProgram(cmd), 0) << text;
  std::string raw = testing::ReadFile(Path("sox.raw"));
  ASSERT_EQ(raw.size(), ours.size() * 4);

  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    float f;
    std::memcpy(&f, raw.data() + 4 * i, 4);
    double ref = static_cast<double>(f) * 32768.0;
    signal += ref * ref;
    noise += (ours[i] - ref) * (ours[i] - ref);
  }
  double snr = 10 * std::log10(signal / noise);
  RecordProperty("snr_db", std::to_string(snr));
  std::printf("equaliser vs sox: SNR %.1f dB\n", snr);
  EXPECT_GT(snr, kRequiredSnrDb);
}

}  // namespace
}  // namespace toneshaper
