// AudioConvert through the shared object's export.
#include "toneshaper/toneshaper.h"

#include "band_table.h"
#include "equaliser.h"
#include "wav_fixture.h"

namespace toneshaper {
namespace {

using testing::Get;
using testing::Sine;
using testing::WavBytes;
using testing::WavLayout;

// Calls the exported function with both standard streams captured, so that a test can check what
// the library prints as well as its result and files.
class AudioConvertTest : public testing::TempDirTest {
 protected:
  std::int32_t Run(const std::string& in, const std::string& out, const char* settings = nullptr) {
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // The result is held back until both captures are closed; returning earlier would leave them
    // open for the next call.
    std::int32_t r = AudioConvert(in.c_str(), out.c_str(), settings);
    stderr_ = ::testing::internal::GetCapturedStderr();
    stdout_ = ::testing::internal::GetCapturedStdout();
    return r;
  }
  std::string stderr_, stdout_;
};

TEST_F(AudioConvertTest, SixteenKilohertzMonoIsOnlyGainedAndEqualised) {
  auto in = Sine(440, 16000, 9000, 5000);
  testing::WriteFile(Path("in.wav"), WavBytes({}, in));
  ASSERT_EQ(Run(Path("in.wav"), Path("out.wav")), TONESHAPER_DONE);
  std::vector<std::int16_t> want(in.size());
  // No resampling takes place at 16000 Hz, so running the same equaliser directly over the input
  // predicts every output sample exactly.
  Equaliser(DefaultBands()).Process(in.data(), want.data(), in.size());
  EXPECT_EQ(testing::Samples44(testing::ReadFile(Path("out.wav"))), want);
}

// The output is written piece by piece; the equaliser's state must run on
// across the pieces as over one whole signal.
TEST_F(AudioConvertTest, LongInputIsEqualisedAsOneSignal) {
  // The counts sit just below, at and just above 32768, and 100000 spans several such lengths. A
  // filter state reset at a piece boundary would change the samples after it.
  for (std::size_t count : {32767u, 32768u, 32769u, 100000u}) {
    auto in = Sine(160, 16000, 20000, count);
    testing::WriteFile(Path("in.wav"), WavBytes({}, in));
    ASSERT_EQ(Run(Path("in.wav"), Path("out.wav")), TONESHAPER_DONE) << count;
    std::vector<std::int16_t> want(in.size());
    // A new Equaliser for each count, since a used one would start with the state of the previous
    // signal.
    Equaliser(DefaultBands()).Process(in.data(), want.data(), in.size());
    EXPECT_EQ(testing::Samples44(testing::ReadFile(Path("out.wav"))), want) << count;
  }
}

TEST_F(AudioConvertTest, OutputHeaderDescribesSixteenKilohertzMono) {
  // A longer fmt chunk and an extra chunk in the input must not show in the output, whose header
  // stays at 44 bytes.
  WavLayout layout{.formatTag = 1, .channels = 2, .rate = 44100, .fmtSize = 18, .listChunk = true};
  testing::WriteFile(Path("in.wav"), WavBytes(layout, Sine(1000, 44100, 8000, 2 * 576, 2)));
  ASSERT_EQ(Run(Path("in.wav"), Path("out.wav")), TONESHAPER_DONE);
  std::string out = testing::ReadFile(Path("out.wav"));
  // Two blocks of 576 samples per channel give 209 outputs each, since 576 * 16000 / 44100 is
  // about 208.98. At two bytes a sample the file has 44 + 836 = 880 bytes.
  ASSERT_EQ(out.size(), 44u + 2 * 2 * 209);
  EXPECT_EQ(out.substr(0, 4), "RIFF");
  EXPECT_EQ(Get(out, 4, 4), out.size() - 8);
  EXPECT_EQ(out.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Get(out, 16, 4), 16u);
  EXPECT_EQ(Get(out, 20, 2), 1u);
  EXPECT_EQ(Get(out, 22, 2), 1u);
  EXPECT_EQ(Get(out, 24, 4), 16000u);
  EXPECT_EQ(Get(out, 28, 4), 32000u);
  EXPECT_EQ(Get(out, 32, 2), 2u);
  EXPECT_EQ(Get(out, 34, 2), 16u);
  EXPECT_EQ(out.substr(36, 4), "data");
  EXPECT_EQ(Get(out, 40, 4), out.size() - 44);
  // One progress line per input block.
  EXPECT_EQ(stderr_, "{   0}\r{   1}\r");
}

TEST_F(AudioConvertTest, FailuresLeaveNoOutput) {
  std::string wav16 = WavBytes({}, {1, 2, 3});
  std::string zeroChannels = wav16;
  // Byte 22 is the low byte of the channel count, so the header is otherwise intact.
  zeroChannels[22] = 0;
  struct Case {
    const char* name;
    std::string input;  // empty: no input file
    const char* settings;
    std::int32_t want;
  };
  // The 20-byte piece ends right after the fmt chunk's size field: the file is recognised as WAVE,
  // but its format fields are missing.
  const Case cases[] = {
      {"missing input", "", nullptr, TONESHAPER_INPUT_NOT_OPENED},
      {"not WAVE", "RIFF1234AVI LIST", nullptr, TONESHAPER_NOT_WAVE},
      {"tiny file", "RIFF", nullptr, TONESHAPER_NOT_WAVE},
      {"24-bit", WavBytes({.bits = 24}, {1, 2, 3}), nullptr, TONESHAPER_NOT_16_BIT},
      {"damaged header", wav16.substr(0, 20), nullptr, TONESHAPER_BAD_HEADER},
      {"zero channels", zeroChannels, nullptr, TONESHAPER_BAD_HEADER},
      {"unsupported rate", WavBytes({.rate = 96000}, Sine(1, 96000, 1, 2000)), nullptr, TONESHAPER_UNSUPPORTED_RATE},
      {"settings missing", wav16, "none.ini", TONESHAPER_SETTINGS_NOT_OPENED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, an input left by an earlier case would be found by one that wants none.
    std::filesystem::remove(Path("in.wav"));
    if (!c.input.empty()) testing::WriteFile(Path("in.wav"), c.input);
    std::string settings = c.settings ? Path(c.settings) : "";
    // A null settings pointer must stay null, as it selects the default bands; an empty path would
    // be a file name.
    EXPECT_EQ(Run(Path("in.wav"), Path("out.wav"), c.settings ? settings.c_str() : nullptr), c.want);
    EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
    EXPECT_EQ(stdout_, c.want == TONESHAPER_UNSUPPORTED_RATE ? "This Sampling rate not support\n" : "");
  }
}

// The output may be opened only after the input has been accepted, or a refused input would
// destroy an earlier result.
TEST_F(AudioConvertTest, RefusalBeforeWritingKeepsAnExistingOutput) {
  testing::WriteFile(Path("in.wav"), WavBytes({.bits = 24}, {1, 2, 3}));
  testing::WriteFile(Path("out.wav"), "keep");
  EXPECT_EQ(Run(Path("in.wav"), Path("out.wav")), TONESHAPER_NOT_16_BIT);
  EXPECT_EQ(testing::ReadFile(Path("out.wav")), "keep");

  testing::WriteFile(Path("in.wav"), WavBytes({}, {1, 2, 3}));
  EXPECT_EQ(Run(Path("in.wav"), Path("no/such/folder/out.wav")), TONESHAPER_OUTPUT_FAILED);
  // Called directly, because Run takes strings and cannot pass a null path.
  EXPECT_EQ(AudioConvert(nullptr, Path("out.wav").c_str(), nullptr), TONESHAPER_INPUT_NOT_OPENED);
  EXPECT_EQ(AudioConvert(Path("in.wav").c_str(), nullptr, nullptr), TONESHAPER_OUTPUT_FAILED);
}

TEST_F(AudioConvertTest, SettingsFileChoosesTheBands) {
  // Band 1 cuts 1 kHz hard, the others are flat.
  std::string ini;
  // A gain of 0 makes A = 1, so numerator and denominator match and the nine other sections pass
  // their input unchanged.
  for (int i = 1; i <= 10; ++i)
    ini += "[Band" + std::to_string(i) + "]\nfreqC=" + (i == 1 ? "1000" : "3000") + "\ngain=" + (i == 1 ? "-20" : "0") + "\n";
  testing::WriteFile(Path("eq.ini"), ini);
  testing::WriteFile(Path("in.wav"), WavBytes({.rate = 48000}, Sine(1000, 48000, 10000, 48000)));
  ASSERT_EQ(Run(Path("in.wav"), Path("out.wav"), Path("eq.ini").c_str()), TONESHAPER_DONE);
  auto out = testing::Samples44(testing::ReadFile(Path("out.wav")));
  ASSERT_EQ(out.size(), 16000u);
  // 1.1 is the output gain and 0.1 the -20 dB cut; the whole product is about 1041.
  EXPECT_NEAR(testing::Amplitude(out, 1000, 16000, 8000), 10000 * 0.946 * 1.1 * 0.1, 50);
}

}  // namespace
}  // namespace toneshaper
