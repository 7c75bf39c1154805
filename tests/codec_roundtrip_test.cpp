// Speech through each codec and back with the real libraries, with the SNR
// that each path must keep.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/modules.h"
#include "quarnenc/hvxquarnenc.h"
#include "quarnenc/resampler.h"
#include "speech_round_trip.h"
#include "testkit/test_audio.h"

#if TD_HAVE_HVXQUARNDEC
#include "hvxquarndec/hvxquarndec.h"
#endif
#if TD_HAVE_TALEDECK
#include "taledeck/taledeck.h"
#endif

namespace {

// The speech at another rate; a second channel carries it 3 ms later.
testkit::Pcm SpeechAt(int rate, int channels) {
  // The clip's samples are used directly as one channel, so LoadSpeech has to deliver mono; an
  // interleaved stereo clip would be treated as one long channel.
  const testkit::Pcm speech = LoadSpeech();
  std::vector<std::int16_t> mono;
  if (rate == speech.sampleRate) {
    mono = speech.samples;
  } else {
    quarnenc::Resampler r;
    // EXPECT is used because an ASSERT macro returns nothing and cannot stand in a function that
    // returns a value. A failure is recorded and the function goes on.
    EXPECT_TRUE(r.Init(1, speech.sampleRate, rate));
    EXPECT_TRUE(r.Convert(speech.samples.data(), static_cast<int>(speech.frames()), mono));
    // This call passes no input and writes to the same vector, so it has to add to the speech
    // already there, not replace it.
    EXPECT_TRUE(r.Convert(nullptr, 0, mono));
  }
  if (channels == 1) return testkit::Interleave(rate, {mono});
  std::vector<std::int16_t> late(mono.size(), 0);
  // The multiplication comes first because 3 / 1000 in integers is 0. At 44100 Hz the shift is
  // 132300 / 1000 = 132 samples, rounded down.
  const std::size_t shift = static_cast<std::size_t>(rate) * 3 / 1000;
  // The first shift samples stay silent and the last ones of mono drop off, so both channels keep
  // the same length. A clip shorter than the shift leaves this channel silent.
  for (std::size_t i = shift; i < mono.size(); ++i) late[i] = mono[i - shift];
  return testkit::Interleave(rate, {mono, late});
}

#if TD_HAVE_HVXQUARNDEC
TEST(QuarnRoundTrip, DecoderReadsEveryKindOfStreamTheEncoderWrites) {
  // requested is in kbit/s and minSnr is a floor in dB that each channel must reach by itself.
  struct Case {
    int rate, channels, requested;
    double minSnr;
  } cases[] = {
      // Lower sampling rates, up to the top of the standard's table, and a
      // request above it that the encoder must bring down.
      {16000, 1, 32, 12.0},  {16000, 1, 64, 23.0}, {16000, 1, 96, 23.0},   {22050, 2, 128, 22.0},
      {24000, 1, 48, 18.0},  {22050, 2, 160, 22.0},
      // MPEG-1: the low-rate and both high-rate tables.
      {32000, 1, 48, 18.0},  {44100, 2, 96, 18.0}, {48000, 1, 128, 35.0}, {44100, 2, 192, 30.0},
      {48000, 2, 384, 45.0},
  };
  testkit::TempDir dir;
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.rate) + " Hz " + std::to_string(c.channels) + " ch " +
                             std::to_string(c.requested) + " kbit/s";
    SCOPED_TRACE(name);
    const testkit::Pcm src = SpeechAt(c.rate, c.channels);
    // Every case reuses these three names. The ASSERTs on encoding and decoding stop the test on
    // failure, so a case cannot go on to measure the previous case's files.
    const std::string in = dir.File("in.wav"), mrc = dir.File("story.mrc"), out = dir.File("out.wav");
    ASSERT_TRUE(testkit::WriteWav(in, src));
    ASSERT_EQ(HvxQuarnEncode(in.c_str(), mrc.c_str(), c.requested, HVXQUARNENC_FORM_QUARN), HVXQUARNENC_OK);
    ASSERT_EQ(HvxQuarnDec(mrc.c_str(), out.c_str(), 1), 1);
    const auto decoded = testkit::ReadWav(out);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->sampleRate, c.rate);
    ASSERT_EQ(decoded->channels, c.channels);
    // The decoded file may not lose a frame of the source, but may run over by up to 2303. A
    // source of 48000 frames passes with 48000 to 50303.
    EXPECT_GE(decoded->frames(), src.frames());
    EXPECT_LT(decoded->frames(), src.frames() + 2 * 1152);
    for (int ch = 0; ch < c.channels; ++ch) {
      const auto snr = testkit::MeasureSnr(testkit::Channel(src, ch), testkit::Channel(*decoded, ch), 1200);
      ReportSnr("Quarn " + name + " channel " + std::to_string(ch), snr.db);
      EXPECT_GE(snr.db, c.minSnr) << "lag " << snr.lag;
    }
  }
}
#else
// The same test name is kept here, so a build without the decoder reports the test as skipped
// instead of dropping it from the list.
TEST(QuarnRoundTrip, DecoderReadsEveryKindOfStreamTheEncoderWrites) {
  GTEST_SKIP() << "this build has no HvxQuarnDec";
}
#endif

// A codec type of convert_wav and how its output is decoded back.
struct Path {
  const char* name;
  // Passed to convert_wav and also used to choose the decoder in the switch, so it must equal one
  // of the TALEDECK_CODEC values handled there.
  int type;
  int rate;
  double minSnr;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Path.
// Without it, failures would show the parameter as raw bytes.
void PrintTo(const Path& p, std::ostream* os) { *os << p.name << " " << p.rate << " kbit/s"; }

class ConvertWavRoundTrip : public ::testing::TestWithParam<Path> {};

TEST_P(ConvertWavRoundTrip, SpeechDecodesBack) {
#if !TD_HAVE_TALEDECK
  GTEST_SKIP() << "this build has no TaleDeck";
#else
  const Path& path = GetParam();
  testkit::TempDir dir;
  const std::string encoded = dir.File("story.mrc"), decodedPath = dir.File("decoded.wav");
  // convert_wav gets these as bare pointers with no length, so their size must keep to
  // TALEDECK_STATUS_CHARS. The elements start as zero.
  std::vector<TDWCHAR> message(TALEDECK_STATUS_CHARS + 1), step(TALEDECK_STATUS_CHARS + 1);
  const auto from = Wide(kSpeech), to = Wide(encoded);

  switch (path.type) {
    case TALEDECK_CODEC_ORLA: {
      // Located beside TaleDeck like the encoders it loads.
      plat::Module codec = plat::Module::LoadPath(TD_HALVICODEC_FILE);
      if (!codec) GTEST_SKIP() << "this build has no HalviCodec";
      using Decoder = std::int32_t(TD_CALL*)(const char*, const char*, std::int32_t*);
      // The cast is unchecked: Decoder must match the exported function's arguments and calling
      // convention. The pointer is used only inside this block, while codec is still alive.
      auto decode = reinterpret_cast<Decoder>(codec.Symbol("ORLAdecoder"));
      ASSERT_NE(decode, nullptr);
      ASSERT_NE(convert_wav(from.c_str(), to.c_str(), path.type, path.rate, message.data(), step.data()), 0);
      std::int32_t size = 0;
      ASSERT_EQ(decode(encoded.c_str(), decodedPath.c_str(), &size), 1);
      break;
    }
    case TALEDECK_CODEC_QUARN: {
#if TD_HAVE_HVXQUARNDEC
      ASSERT_NE(convert_wav(from.c_str(), to.c_str(), path.type, path.rate, message.data(), step.data()), 0);
      ASSERT_EQ(HvxQuarnDec(encoded.c_str(), decodedPath.c_str(), 1), 1);
#else
      GTEST_SKIP() << "this build has no HvxQuarnDec";
#endif
      break;
    }
  }
  // Both branches must have left their WAV at decodedPath by now; the check is the same for either
  // codec.
  ExpectSpeechBack(decodedPath, std::string(path.name) + " " + std::to_string(path.rate) + " kbit/s", path.minSnr);
#endif
}

// The types are plain numbers because this list is compiled in every build, while taledeck.h is
// included only when TaleDeck is present.
INSTANTIATE_TEST_SUITE_P(Codecs, ConvertWavRoundTrip,
                         ::testing::Values(Path{"ORLA", 0, 24, 14.0}, Path{"ORLA", 0, 32, 14.0},
                                           Path{"Quarn", 1, 64, 23.0}, Path{"Quarn", 1, 22, 10.0}),
                         [](const ::testing::TestParamInfo<Path>& info) {
                           // GoogleTest needs unique names made of letters, digits and
                           // underscores, so two entries may not share both name and rate. The
                           // last one here becomes Quarn_22.
                           return std::string(info.param.name) + "_" + std::to_string(info.param.rate);
                         });

}  // namespace
