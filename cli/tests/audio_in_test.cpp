// The audio input module over FFmpeg's libraries, with files that the
// ffmpeg tool makes in the test.
#include "cli/audio_in/audio_in.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/test_audio.h"

namespace {

#if TD_HAVE_AUDIO_IN

struct Decoded {
  std::int32_t code = -1;
  TdAudioResult result{};
  std::string error;
};

Decoded Decode(const std::string& in, const std::string& out, int rate, int channels) {
  Decoded d;
  char error[256] = {};
  d.code = TdAudioDecodeToWav(in.c_str(), out.c_str(), rate, channels, nullptr, nullptr, &d.result, error, sizeof error);
  d.error = error;
  return d;
}

class AudioIn : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so a machine without ffmpeg reports
  // skips and not failures.
  void SetUp() override {
    if (!testkit::HaveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg tool";
  }
  // One second of a 440 Hz tone in the given form.
  std::string Make(const std::string& name, const std::vector<std::string>& options) {
    const std::string path = dir.File(name);
    // The sine source is mono unless an option such as -ac changes it. The options go after -i and
    // before the path, so they act on the output file.
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);
    // EXPECT and not ASSERT, since a failing ASSERT returns without a value and cannot stand in a
    // function that returns a string.
    EXPECT_EQ(testkit::Run(argv), 0) << name;
    return path;
  }
  testkit::TempDir dir;
};

// Encodes the same tone in several containers, sample formats and rates, probes each file, then
// decodes it to 16000 Hz and measures the WAV that comes out.
TEST_F(AudioIn, DecodesEveryCommonFormatToTheRateAsked) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {
      {"a.mp3", {"-ar", "44100"}},
      {"a.m4a", {"-ar", "48000", "-c:a", "aac"}},
      {"a.ogg", {"-ar", "22050", "-c:a", "libvorbis"}},
      {"a.opus", {"-c:a", "libopus"}},
      {"a.flac", {"-ar", "96000"}},
      {"a.aiff", {"-ar", "88200"}},
      {"u8.wav", {"-ar", "8000", "-c:a", "pcm_u8"}},
      {"s24.wav", {"-ar", "37800", "-c:a", "pcm_s24le", "-ac", "2"}},
      {"f32.wav", {"-ar", "192000", "-c:a", "pcm_f32le", "-ac", "6"}},
  };
  for (const Case& c : cases) {
    const std::string in = Make(c.name, c.options);
    TdAudioInfo info{};
    char error[256] = {};
    ASSERT_EQ(TdAudioProbe(in.c_str(), &info, error, sizeof error), TD_AUDIO_IN_OK) << c.name << ": " << error;
    EXPECT_NEAR(info.seconds, 1.0, 0.1) << c.name;
    const std::string out = dir.File(std::string(c.name) + ".wav");
    // Zero channels asks for no fixed count: the check below expects the source's own count up to
    // 2, so the 6-channel file must come out with 2.
    const Decoded d = Decode(in, out, 16000, 0);
    ASSERT_EQ(d.code, TD_AUDIO_IN_OK) << c.name << ": " << d.error;
    EXPECT_FALSE(d.result.truncated) << c.name;
    const auto pcm = testkit::ReadWav(out);
    ASSERT_TRUE(pcm) << c.name;
    EXPECT_EQ(pcm->sampleRate, 16000);
    EXPECT_EQ(pcm->channels, info.channels > 2 ? 2 : info.channels) << c.name;
    // One second is 16000 frames; the margin of 1200 is 75 ms, which leaves room for codecs that
    // pad or trim the ends.
    EXPECT_NEAR(static_cast<double>(pcm->frames()), 16000.0, 1200.0) << c.name;
    // The tone survives: its loudness is far above silence.
    double energy = 0;
    for (std::int16_t s : pcm->samples) energy += static_cast<double>(s) * s;
    // The root mean square of the 16-bit samples; digital silence would give 0.
    EXPECT_GT(std::sqrt(energy / static_cast<double>(pcm->samples.size())), 300.0) << c.name;
  }
}

// Whatever the container says of its channel layout, the samples out are
// the samples in at the new rate: two seconds of a 1 kHz sine at half
// scale in every sample format, the rates from 8 to 96 kHz, mono and
// stereo, brought to the rates the encoders' paths take. The frame count
// is the input's at the new rate, rounded up (the resampler's delay is
// taken out and its tail flushed); the sine keeps its frequency, fitted
// over the whole signal, and stays close to the ideal sine at the output
// rate. A resampler restarted on every decoded frame (an unnamed layout,
// as every plain WAV file has) shifts the frequency by about half a hertz
// and falls far below these bounds.
TEST_F(AudioIn, ResamplesExactlyWhateverTheLayoutSays) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int rate, channels;        // of the input
    int outRate, outChannels;  // asked for
    double minSnrDb;
  } cases[] = {
      {"s16.wav", {"-c:a", "pcm_s16le"}, 48000, 1, 16000, 1, 70},
      {"s16.wav", {"-c:a", "pcm_s16le"}, 22050, 2, 16000, 1, 70},
      {"u8.wav", {"-c:a", "pcm_u8"}, 8000, 1, 16000, 1, 40},  // 8 bits of input hold about 44 dB
      {"u8.wav", {"-c:a", "pcm_u8"}, 11025, 2, 16000, 2, 40},
      {"s24.wav", {"-c:a", "pcm_s24le"}, 88200, 2, 48000, 2, 70},
      {"s24.wav", {"-c:a", "pcm_s24le"}, 32000, 1, 16000, 1, 70},
      {"s32.wav", {"-c:a", "pcm_s32le"}, 96000, 1, 48000, 1, 70},
      {"s32.wav", {"-c:a", "pcm_s32le"}, 24000, 2, 16000, 1, 70},
      {"f32.wav", {"-c:a", "pcm_f32le"}, 44100, 2, 16000, 1, 70},
      {"f32.wav", {"-c:a", "pcm_f32le"}, 16000, 1, 8000, 1, 70},
      {"a.flac", {}, 48000, 1, 16000, 1, 70},
      {"a.flac", {}, 96000, 2, 44100, 2, 70},
      {"a.mp3", {"-b:a", "192k"}, 44100, 2, 16000, 1, 40},
      {"a.mp3", {"-b:a", "64k"}, 11025, 1, 16000, 1, 40},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.name) + " " + std::to_string(c.rate) + " Hz " +
                              std::to_string(c.channels) + " ch -> " + std::to_string(c.outRate) + " Hz";
    const std::string in = dir.File(std::to_string(c.rate) + "-" + std::to_string(c.channels) + "-" + c.name);
    const std::string sine = "0.5*sin(2*PI*1000*t)";
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "aevalsrc=" + sine + (c.channels == 2 ? "|" + sine : "") +
                                      ":s=" + std::to_string(c.rate) + ":d=2"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(in);
    ASSERT_EQ(testkit::Run(argv), 0) << label;
    const std::string out = in + ".out.wav";
    const Decoded d = Decode(in, out, c.outRate, c.outChannels);
    ASSERT_EQ(d.code, TD_AUDIO_IN_OK) << label << ": " << d.error;
    const auto pcm = testkit::ReadWav(out);
    ASSERT_TRUE(pcm) << label;
    EXPECT_EQ(pcm->sampleRate, c.outRate) << label;
    ASSERT_EQ(pcm->channels, c.outChannels) << label;
    EXPECT_EQ(pcm->frames(), static_cast<std::size_t>(2 * c.outRate)) << label;
    for (int ch = 0; ch < c.outChannels; ++ch) {
      const testkit::SineFit fit = testkit::FitSine(testkit::Channel(*pcm, ch), c.outRate, 1000.0, c.outRate / 50);
      EXPECT_NEAR(fit.hz, 1000.0, 0.01) << label;
      EXPECT_GT(fit.snrDb, c.minSnrDb) << label;
      EXPECT_NEAR(fit.amplitude, 16384, 16384 * 0.1) << label;  // neither lost nor doubled in a mix
    }
  }
}

TEST_F(AudioIn, RefusesEmptyAndForeignInputsAndWarnsOfTruncation) {
  const std::string wav = Make("tone.wav", {"-ar", "16000"});
  // A header and no samples.
  const std::string empty = dir.File("empty.wav");
  ASSERT_TRUE(testkit::WriteWav(empty, testkit::Pcm{}));
  Decoded d = Decode(empty, dir.File("out.wav"), 16000, 1);
  EXPECT_EQ(d.code, TD_AUDIO_IN_EMPTY) << d.error;
  EXPECT_NE(d.error.find("no audio samples"), std::string::npos) << d.error;
  // The refused decode must leave no readable WAV behind.
  EXPECT_FALSE(testkit::ReadWav(dir.File("out.wav")));

  const std::string text = dir.File("notes.txt");
  std::ofstream(text) << "not audio at all\n";
  EXPECT_EQ(Decode(text, dir.File("out.wav"), 16000, 1).code, TD_AUDIO_IN_CANNOT_OPEN);
  EXPECT_EQ(Decode(dir.File("missing.mp3"), dir.File("out.wav"), 16000, 1).code, TD_AUDIO_IN_CANNOT_OPEN);

  // The first half of the file: its header still promises one second.
  const std::string cut = dir.File("cut.wav");
  {
    std::ifstream f(wav, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), {});
    // At 16000 Hz, mono, 16 bits, a second takes 32000 bytes, so 16000 bytes of data are half a
    // second. A header somewhat longer than 44 bytes does no harm: the margin of 0.01 s below is
    // 320 bytes.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, 44 + 16000);
  }
  d = Decode(cut, dir.File("cut-out.wav"), 16000, 1);
  ASSERT_EQ(d.code, TD_AUDIO_IN_OK) << d.error;
  // A cut file is not an error: decoding succeeds, and the result carries both the length found
  // and the length promised.
  EXPECT_TRUE(d.result.truncated);
  EXPECT_NEAR(d.result.seconds, 0.5, 0.01);
  EXPECT_NEAR(d.result.expectedSeconds, 1.0, 0.01);
}

TEST_F(AudioIn, AFullDiskNamesThePathAndTheReason) {
  // /dev/full is a Linux device that fails writes with ENOSPC, so it acts as a full disk without
  // filling one.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string wav = Make("tone.wav", {"-ar", "16000"});
  const Decoded d = Decode(wav, "/dev/full", 16000, 1);
  EXPECT_EQ(d.code, TD_AUDIO_IN_WRITE_FAILED);
  EXPECT_NE(d.error.find("/dev/full"), std::string::npos) << d.error;
  EXPECT_NE(d.error.find("No space left on device"), std::string::npos) << d.error;
}

#endif

}  // namespace
