// The PCM format that the Ex exports ask for.
#include "platform/byte_order.h"
#include "platform/files.h"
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

namespace wavshift_test {
namespace {

// 16-bit mono PCM at `rate` (which a damaged header may make absurd).
std::vector<std::uint8_t> PcmWav(std::uint32_t rate, std::size_t samples) {
  std::vector<std::uint8_t> b;
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i]));
  };
  const std::uint32_t data = static_cast<std::uint32_t>(samples * 2);
  tag("RIFF");
  put(36 + data, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(rate, 4);
  put(rate * 2, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(data, 4);
  for (std::size_t i = 0; i < samples; ++i) put(static_cast<std::uint32_t>((i % 2 ? 9000 : -9000) & 0xFFFF), 2);
  return b;
}

using ExtremeRateTest = WavshiftTest;

// Raising 1 Hz to 22050 Hz makes far more output per input sample than
// one piece holds: the output still matches ffmpeg's.
TEST_F(ExtremeRateTest, LargeRiseComesOutWhole) {
  WriteBytes(Path("in.wav"), PcmWav(1, 12));
  ASSERT_TRUE(Ffmpeg("-i '" + Path("in.wav") + "' -ar 22050 -c:a pcm_s16le -f s16le '" + Path("ref.raw") + "'"));
  RegisterFilter();
  std::string log;
  ASSERT_GE(ConvertEx(Path("in.wav"), Path("out.wav"), 1, 22050, 16, &log), 0) << log;
  auto wav = ReadCanonicalWav(Path("out.wav"));
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->rate, 22050u);
  const auto want = ReadBytes(Path("ref.raw"));
  EXPECT_EQ(wav->data.size(), want.size());
  EXPECT_EQ(MaxDifference(AsInt16(wav->data), AsInt16(want)), 0);
}

// A header claiming hundreds of MHz is not resampled (its filter alone
// would take seconds and a gigabyte): a clear failure and no file.
TEST_F(ExtremeRateTest, AbsurdSourceRateIsRefused) {
  WriteBytes(Path("in.wav"), PcmWav(603987776, 400));
  RegisterFilter();
  std::string log;
  EXPECT_EQ(ConvertEx(Path("in.wav"), Path("out.wav"), 1, 8000, 16, &log), static_cast<std::int32_t>(0x8004022A))
      << log;
  EXPECT_FALSE(plat::FileExists(Path("out.wav")));
  // Without a rate to reach, nothing needs resampling.
  EXPECT_GE(Convert(Path("in.wav"), Path("out.wav"), &log), 0) << log;
}

// MPEG frames carry their own rate; a header claiming 50 MHz as the
// output rate is refused rather than raising them a thousandfold.
TEST_F(ExtremeRateTest, AbsurdHeaderRateOverMpegFramesIsRefused) {
  ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=0.3 -c:a libmp3lame -f wav '" + Path("in.wav") + "'"));
  auto b = ReadBytes(Path("in.wav"));
  ASSERT_GT(b.size(), 28u);
  ASSERT_EQ(std::string(b.begin() + 12, b.begin() + 16), "fmt ");
  const std::uint32_t rate = 50000000;
  plat::StoreLe32(&b[24], rate);
  WriteBytes(Path("in.wav"), b);
  RegisterFilter();
  std::string log;
  EXPECT_EQ(Convert(Path("in.wav"), Path("out.wav"), &log), static_cast<std::int32_t>(0x8004022A)) << log;
  EXPECT_FALSE(plat::FileExists(Path("out.wav")));
}

}  // namespace
}  // namespace wavshift_test
