#include "conversion.h"

#include "lowpass_tables.h"

#include "wav_fixture.h"

namespace toneshaper {
namespace {

using testing::Amplitude;
using testing::Sine;
using testing::WavBytes;
using testing::WavLayout;

class ConversionTest : public testing::TempDirTest {
 protected:
  // Runs the converter that AudioConvert would pick and returns the output
  // samples; the output header is checked against them.
  std::vector<std::int16_t> Convert(const WavLayout& layout, const std::vector<std::int16_t>& values,
                                    ConversionStatus want = ConversionStatus::kOk) {
    return ConvertBytes(WavBytes(layout, values), want);
  }

  std::vector<std::int16_t> ConvertBytes(const std::string& bytes, ConversionStatus want = ConversionStatus::kOk) {
    testing::WriteFile(Path("in.wav"), bytes);
    WavInput in;
    EXPECT_EQ(ReadWavHeader(Path("in.wav"), in), HeaderStatus::kOk);
    plat::File out = plat::File::Open(Path("out.wav"), plat::File::Mode::kCreate);
    WavHeader header = in.header;
    header.channels = 1;
    header.sampleRate = 16000;
    ::testing::internal::CaptureStderr();
    ConversionStatus got = in.header.sampleRate < 16000 ? Upsample(in, out, header) : Downsample(in, out, header);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, want);
    out.Close();
    std::string file = testing::ReadFile(Path("out.wav"));
    auto samples = testing::Samples44(file);
    if (got == ConversionStatus::kOk) {
      EXPECT_EQ(testing::Get(file, 40, 4), 2 * samples.size());
      EXPECT_EQ(testing::Get(file, 4, 4), 2 * samples.size() + 36);
    }
    return samples;
  }
};

TEST_F(ConversionTest, SixteenKilohertzIsCopied) {
  std::vector<std::int16_t> mono = {0, 1, -1, 32767, -32768, 1234, -4321};
  EXPECT_EQ(Convert({}, mono), mono);

  // Pairs are averaged and truncated toward zero.
  std::vector<std::int16_t> stereo = {1, 2, -1, -2, 32767, 32767, -32768, -32768, 3, -4, -3, 0};
  std::vector<std::int16_t> mixed = {1, -1, 32767, -32768, 0, -1};
  EXPECT_EQ(Convert({.channels = 2}, stereo), mixed);

  // Four channels are read as single-channel data: the first quarter of the
  // values, in order.
  std::vector<std::int16_t> four(40);
  for (std::size_t i = 0; i < four.size(); ++i) four[i] = static_cast<std::int16_t>(i * 7);
  EXPECT_EQ(Convert({.channels = 4}, four), std::vector<std::int16_t>(four.begin(), four.begin() + 10));

  // Longer than the input is read at a time, in pieces that do not line up
  // with the blocks.
  std::vector<std::int16_t> ramp(50001);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i * 37);
  EXPECT_EQ(Convert({}, ramp), ramp);
}

TEST_F(ConversionTest, DownsamplerYieldsItsCountPerBlock) {
  struct Case {
    std::uint32_t rate;
    std::size_t perBlock;
  };
  const Case cases[] = {{48000, 192}, {44100, 209}, {32000, 288}, {24000, 384}, {22050, 418}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    for (std::uint16_t channels : {1, 2}) {
      auto out = Convert({.channels = channels, .rate = c.rate}, Sine(440, c.rate, 8000, 3 * 576, channels));
      EXPECT_EQ(out.size(), 3 * c.perBlock);  // the grid restarts with every block
    }
  }
}

TEST_F(ConversionTest, DownsamplerKeepsThePassbandAndRemovesWhatWouldAlias) {
  for (std::uint32_t rate : {48000u, 44100u, 32000u, 24000u, 22050u}) {
    SCOPED_TRACE(rate);
    auto tone = Convert({.rate = rate}, Sine(1000, rate, 10000, rate));
    EXPECT_NEAR(Amplitude(tone, 1000, 16000, 400), 10000, 600);
    auto high = Convert({.rate = rate}, Sine(10000, rate, 10000, rate));
    double worst = 0;
    for (std::size_t i = 400; i < high.size(); ++i) worst = std::max(worst, std::abs(double(high[i])));
    EXPECT_LT(worst, 10000 * 0.1);
  }
}

TEST_F(ConversionTest, FilterHistoryCarriesIntoTheNextBlock) {
  // At 32000 Hz the grid lands on every second filtered sample. An impulse on
  // the last sample of block 0 is never on that grid there; block 1 shows
  // its response through the history, truncated toward zero.
  constexpr double kLevel = 30000;
  std::vector<std::int16_t> in(2 * 576, 0);
  in[575] = static_cast<std::int16_t>(kLevel);
  auto out = Convert({.rate = 32000}, in);
  ASSERT_EQ(out.size(), 2 * 288u);
  const auto& h = kLowpassTables[2].h;
  for (std::size_t j = 0; j < 288; ++j) {
    ASSERT_EQ(out[j], 0) << j;
    std::int16_t want = 2 * j + 1 < kLowpassTaps ? static_cast<std::int16_t>(kLevel * h[2 * j + 1]) : 0;
    ASSERT_EQ(out[288 + j], want) << j;
  }
}

TEST_F(ConversionTest, UpsamplerInterpolatesWithASinc) {
  // An impulse comes out as a sinc centred 25.5 input samples later.
  constexpr double kLevel = 20000;
  std::vector<std::int16_t> in(400, 0);
  in[0] = static_cast<std::int16_t>(kLevel);
  auto out = Convert({.rate = 8000}, in);
  ASSERT_GE(out.size(), 128u);
  EXPECT_EQ(out[51], kLevel);
  for (int d = -8; d <= 8; ++d) {
    double x = d / 2.0;
    double sinc = d == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    EXPECT_NEAR(out[static_cast<std::size_t>(51 + d)], kLevel * sinc, 2.0) << d;
  }
}

TEST_F(ConversionTest, InvertedChannelsCancelBeforeResampling) {
  for (std::uint32_t rate : {11025u, 44100u}) {
    SCOPED_TRACE(rate);
    auto s = Sine(700, rate, 12000, 2000);
    std::vector<std::int16_t> stereo;
    for (auto v : s) {
      stereo.push_back(v);
      stereo.push_back(static_cast<std::int16_t>(-v));
    }
    auto out = Convert({.channels = 2, .rate = rate}, stereo);
    ASSERT_FALSE(out.empty());
    for (auto v : out) ASSERT_EQ(v, 0);
  }
}

TEST_F(ConversionTest, UpsamplerWritesWholeBlocksWhileInputRemains) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    std::size_t samples;
    std::size_t want;
  };
  const Case cases[] = {
      {8000, 1, 0, 0},     {8000, 1, 100, 0},   {8000, 1, 128, 0},     {8000, 1, 129, 256},
      {8000, 1, 1000, 1792}, {8000, 2, 128, 0}, {8000, 2, 129, 256},   {11025, 2, 1000, 1408},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.samples);
    auto out = Convert({.channels = c.channels, .rate = c.rate}, Sine(300, c.rate, 5000, c.samples, c.channels));
    EXPECT_EQ(out.size(), c.want);
    EXPECT_EQ(out.size() % 128, 0u);
  }
}

TEST_F(ConversionTest, UpsamplerStartsFromSilenceAndFollowsTheTone) {
  auto out = Convert({.rate = 8000}, Sine(440, 8000, 10000, 8000));
  ASSERT_EQ(out.size() % 128, 0u);
  ASSERT_GT(out.size(), 15000u);
  // The empty history holds the first outputs near zero ...
  for (std::size_t i = 0; i < 24; ++i) EXPECT_LT(std::abs(out[i]), 300) << i;
  // ... then the tone comes through at its own level.
  EXPECT_NEAR(Amplitude(out, 440, 16000, 200), 10000, 300);
}

TEST_F(ConversionTest, DataClaimingMoreThanTheFileHoldsStopsAtTheEnd) {
  WavLayout down{.rate = 48000, .dataSizeOverride = 1 << 30};
  EXPECT_EQ(Convert(down, Sine(440, 48000, 8000, 576)).size(), 192u);
  WavLayout up{.rate = 8000, .dataSizeOverride = 1 << 30};
  EXPECT_EQ(Convert(up, Sine(440, 8000, 8000, 300)).size(), 512u);
  // A file that ends inside a pair mixes the lone left value with silence;
  // a trailing odd byte is no value.
  std::string bytes = WavBytes({.channels = 2, .dataSizeOverride = 8}, {100, 300, 41});
  bytes.push_back('\x01');
  EXPECT_EQ(ConvertBytes(bytes), (std::vector<std::int16_t>{200, 20}));
  // The same far into a file.
  std::vector<std::int16_t> pairs(2 * 40000 + 1, 100);
  bytes = WavBytes({.channels = 2, .dataSizeOverride = 1 << 30}, pairs);
  bytes.push_back('\x01');
  auto mixed = ConvertBytes(bytes);
  ASSERT_EQ(mixed.size(), 40001u);
  EXPECT_EQ(mixed.back(), 50);
  EXPECT_EQ(std::count(mixed.begin(), mixed.end(), 100), 40000);
}

TEST_F(ConversionTest, UnsupportedRateIsReportedOnStandardOutput) {
  for (std::size_t samples : {0u, 1000u}) {
    ::testing::internal::CaptureStdout();
    Convert({.rate = 96000}, Sine(440, 96000, 8000, samples), ConversionStatus::kUnsupportedRate);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "This Sampling rate not support\n");
  }
}

}  // namespace
}  // namespace toneshaper
