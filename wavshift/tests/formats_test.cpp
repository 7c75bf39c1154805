// Every listed WAVE format converts to PCM as ffmpeg decodes it.
#include "wavshift_fixture.h"

namespace wavshift_test {
namespace {

// A null raw sends the row down the 16-bit path: the output is then expected as 16-bit samples,
// and only there do tolerance and slack apply.
struct FormatCase {
  const char* name;
  const char* encode;  // ffmpeg output options for the test input
  int rate;
  int channels;
  const char* raw;  // PCM stays byte for byte as it is: ffmpeg's raw form
  int tolerance;  // largest sample difference to ffmpeg's decoding
  int slack;      // samples per channel that the lengths may differ by
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatTest : public WavshiftTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTest, ConvertsLikeFfmpegDecodes) {
  const FormatCase& c = GetParam();
  const std::string in = Path("in.wav"), out = Path("out.wav"), ref = Path("ref.raw");
  // The two expressions separated by | give each channel of the source its own tone, so swapped
  // channels would show up in the comparison. For the mono rows -ac 1 mixes them down.
  const std::string source = "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*1250*t):s=" +
                             std::to_string(c.rate) + ":d=1.3\" -ac " + std::to_string(c.channels) + " ";
  ASSERT_TRUE(Ffmpeg(source + c.encode + " -f wav '" + in + "'"));
  // raw names both the codec and the container: s24le becomes -c:a pcm_s24le -f s24le. Either
  // branch writes a headerless stream, so ref.raw holds nothing but samples.
  ASSERT_TRUE(Ffmpeg("-i '" + in + "' " + (c.raw ? std::string("-c:a pcm_") + c.raw + " -f " + c.raw : std::string("-c:a pcm_s16le -f s16le")) + " '" + ref + "'"));
  RegisterFilter();

  std::string log;
  ASSERT_GE(Convert(in, out, &log), 0) << log;
  auto wav = ReadCanonicalWav(out);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->tag, 1);
  EXPECT_EQ(wav->channels, c.channels);
  EXPECT_EQ(wav->rate, static_cast<std::uint32_t>(c.rate));
  // For 48000 Hz, two channels and 24 bits this is 48000 * 6 = 288000.
  EXPECT_EQ(wav->avgBytes, wav->rate * wav->blockAlign);
  const auto expected = ReadBytes(ref);
  // Integer PCM must come through unchanged, so one exact comparison covers both length and
  // content.
  if (c.raw) {
    EXPECT_EQ(wav->data, expected);
    return;
  }
  EXPECT_EQ(wav->bits, 16);
  EXPECT_EQ(wav->blockAlign, 2 * c.channels);
  const auto got = AsInt16(wav->data), want = AsInt16(expected);
  // MaxDifference stops at the shorter sequence, so the length needs its own check. The sizes
  // count interleaved samples, hence slack times channels; a slack of 0 demands equal lengths.
  EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(want.size()), c.slack * c.channels);
  EXPECT_LE(MaxDifference(got, want), c.tolerance);
}

// The name also becomes the suffix of the test's name, so it has to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Wave, FormatTest,
    ::testing::Values(FormatCase{"pcm_u8", "-c:a pcm_u8", 11025, 2, "u8", 0, 0},
                      FormatCase{"pcm_s16", "-c:a pcm_s16le", 44100, 2, "s16le", 0, 0},
                      FormatCase{"pcm_s24", "-c:a pcm_s24le", 48000, 2, "s24le", 0, 0},
                      FormatCase{"pcm_s32", "-c:a pcm_s32le", 32000, 1, "s32le", 0, 0},
                      FormatCase{"float", "-c:a pcm_f32le", 44100, 2, nullptr, 0, 0},
                      FormatCase{"double", "-c:a pcm_f64le", 22050, 1, nullptr, 0, 0},
                      FormatCase{"alaw", "-c:a pcm_alaw", 8000, 1, nullptr, 0, 0},
                      FormatCase{"mulaw", "-c:a pcm_mulaw", 8000, 2, nullptr, 0, 0},
                      FormatCase{"ima_adpcm", "-c:a adpcm_ima_wav", 22050, 2, nullptr, 0, 0},
                      FormatCase{"ms_adpcm", "-c:a adpcm_ms", 22050, 1, nullptr, 0, 0},
                      FormatCase{"gsm610", "-c:a libgsm_ms", 8000, 1, nullptr, 0, 0},
                      FormatCase{"mpeg_layer2", "-c:a mp2 -b:a 192k", 44100, 2, nullptr, 0, 0},
                      FormatCase{"mpeg_layer3", "-c:a libmp3lame -b:a 128k", 44100, 2, nullptr, 0, 0}),
    [](const ::testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace wavshift_test
