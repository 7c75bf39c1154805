// The PCM format that the Ex exports ask for.
#include "wavshift/wavshift.h"
#include "wavshift_fixture.h"

namespace wavshift_test {
namespace {

struct ExCase {
  const char* name;
  const char* encode;  // test input: 1.1 s, 44100 Hz mono
  int channels, rate, bits;
  // What the output header must say.
  int wantChannels, wantRate, wantBits, wantAlign, wantAvg;
  const char* reference;  // ffmpeg options giving the same samples
  int tolerance;
};

void PrintTo(const ExCase& c, std::ostream* os) { *os << c.name; }

class ExTest : public WavshiftTest, public ::testing::WithParamInterface<ExCase> {};

TEST_P(ExTest, AsksTheWrapperForTheFormat) {
  const ExCase& c = GetParam();
  const std::string in = Path("in.wav"), out = Path("out.wav"), ref = Path("ref.raw");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i \"aevalsrc=0.6*sin(2*PI*523*t):s=44100:d=1.1\" " + std::string(c.encode) + " '" +
                     in + "'"));
  ASSERT_TRUE(Ffmpeg("-i '" + in + "' " + c.reference + " '" + ref + "'"));
  RegisterFilter();
  std::string log;
  ASSERT_GE(ConvertEx(in, out, c.channels, c.rate, c.bits, &log), 0) << log;
  auto wav = ReadCanonicalWav(out);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->tag, 1);
  EXPECT_EQ(wav->channels, c.wantChannels);
  EXPECT_EQ(wav->rate, static_cast<std::uint32_t>(c.wantRate));
  EXPECT_EQ(wav->bits, c.wantBits);
  EXPECT_EQ(wav->blockAlign, c.wantAlign);
  EXPECT_EQ(wav->avgBytes, static_cast<std::uint32_t>(c.wantAvg));
  const auto want = ReadBytes(ref);
  ASSERT_EQ(wav->data.size(), want.size());
  int worst = 0;
  if (c.wantBits == 8) {
    for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(wav->data[i] - want[i]));
  } else {
    worst = MaxDifference(AsInt16(wav->data), AsInt16(want));
  }
  EXPECT_LE(worst, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ExTest,
    ::testing::Values(
        ExCase{"stereo_22050_16bit", "-c:a pcm_s16le", 2, 22050, 16, 2, 22050, 16, 4, 88200,
               "-ac 2 -ar 22050 -c:a pcm_s16le -f s16le", 0},
        // 12 bits are one whole byte: 8-bit output.
        ExCase{"12_bits_give_8", "-c:a pcm_s16le", 1, 11025, 12, 1, 11025, 8, 1, 11025,
               "-ar 11025 -c:a pcm_u8 -f u8", 0},
        ExCase{"adpcm_to_16000_mono", "-ac 2 -c:a adpcm_ima_wav", 1, 16000, 16, 1, 16000, 16, 2, 32000,
               "-ac 1 -ar 16000 -c:a pcm_s16le -f s16le", 0},
        ExCase{"mp3_to_8000_8bit", "-c:a libmp3lame", 1, 8000, 8, 1, 8000, 8, 1, 8000, "-ar 8000 -c:a pcm_u8 -f u8", 0},
        // A format the wrapper cannot give (no whole byte) leaves its own.
        ExCase{"4_bits_are_refused", "-c:a pcm_s16le", 2, 8000, 4, 1, 44100, 16, 2, 88200, "-c:a pcm_s16le -f s16le",
               0}),
    [](const ::testing::TestParamInfo<ExCase>& i) { return std::string(i.param.name); });

TEST_F(WavshiftTest, NarrowExportsConvertToo) {
  ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=0.2:sample_rate=8000 -c:a pcm_alaw '" + Path("in.wav") + "'"));
  RegisterFilter();
  ::testing::internal::CaptureStderr();
  const std::int32_t plain = WavshiftA(Path("in.wav").c_str(), Path("a.wav").c_str());
  const std::int32_t ex = WavshiftExA(Path("in.wav").c_str(), Path("b.wav").c_str(), 2, 16000, 16);
  // A plain call after an Ex call forgets the asked-for format.
  const std::int32_t again = WavshiftA(Path("in.wav").c_str(), Path("c.wav").c_str());
  ::testing::internal::GetCapturedStderr();
  EXPECT_GE(plain, 0);
  EXPECT_GE(ex, 0);
  EXPECT_GE(again, 0);
  auto a = ReadCanonicalWav(Path("a.wav")), b = ReadCanonicalWav(Path("b.wav")), c = ReadCanonicalWav(Path("c.wav"));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->rate, 8000u);
  EXPECT_EQ(b->rate, 16000u);
  EXPECT_EQ(b->channels, 2);
  EXPECT_EQ(c->data, a->data);
}

}  // namespace
}  // namespace wavshift_test
