/*
 * Encodes generated WAV files through HvxQuarnEncode and checks the result codes, the bytes of the
 * stream and, when libmpg123 is built in, the decoded sound. The fixture gives each test a
 * temporary folder, where Input writes the source. Quarn output is unmasked and compared with the
 * plain form of the same input, whose first frame header supplies the chosen rates. The decoding
 * tests cut off the end marker before they decode.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iterator>
#include <string>
#include <vector>

#include "quarnenc/hvxquarnenc.h"
#include "quarnenc/masked_stream.h"
#include "testkit/test_audio.h"

#ifdef TD_HAVE_MPG123
#include <mpg123.h>
#endif

namespace {

// A file that cannot be opened gives an empty vector, which then fails the comparisons.
std::vector<std::uint8_t> Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// XOR undoes itself, so applying the writer's mask again from offset 0 brings back the plain
// bytes.
std::vector<std::uint8_t> Unmask(std::vector<std::uint8_t> b) {
  for (std::size_t i = 0; i < b.size(); ++i)
    b[i] ^= (i & 1) ? (quarnenc::kStreamMask & 0xFF) : (quarnenc::kStreamMask >> 8);
  return b;
}

// All fields stay 0 when no sync is found; a reserved rate index leaves only version and layer
// set.
struct Header {
  int version;  // 1 MPEG-1, 2 MPEG-2
  int layer;
  int bitRate;
  int sampleRate;
  int channels;
};

// The first frame header of a plain Layer II stream.
Header ParseHeader(const std::vector<std::uint8_t>& s) {
  static const int kMpeg1[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  static const int kMpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static const int kRates[] = {44100, 48000, 32000};
  Header h{};
  if (s.size() < 4 || s[0] != 0xFF || (s[1] & 0xF0) != 0xF0) return h;
  h.version = (s[1] & 0x08) ? 1 : 2;
  // The two layer bits count downwards: the value 2 stands for Layer II, as 4 - 2 = 2.
  h.layer = 4 - ((s[1] >> 1) & 3);
  const int bi = s[2] >> 4, si = (s[2] >> 2) & 3;
  if (bi == 15 || si == 3) return h;
  // The same index means different rates: 4 is 64 kbit/s in MPEG-1 and 32 in MPEG-2.
  h.bitRate = h.version == 1 ? kMpeg1[bi] : kMpeg2[bi];
  // MPEG-2 halves the MPEG-1 rate of the same index: index 0 is 44100 or 22050 Hz.
  h.sampleRate = h.version == 1 ? kRates[si] : kRates[si] / 2;
  // Mode 3 is single channel; the other three modes all carry two.
  h.channels = (s[3] >> 6) == 3 ? 1 : 2;
  return h;
}

// The second channel has another pitch, so swapped or merged channels would not match their
// source.
testkit::Pcm Speech(int rate, int channels, double seconds) {
  auto a = testkit::SpeechLike(rate, seconds, 120.0);
  if (channels == 1) return testkit::Interleave(rate, {a});
  return testkit::Interleave(rate, {a, testkit::SpeechLike(rate, seconds, 190.0)});
}

class QuarnEncode : public ::testing::Test {
 protected:
  testkit::TempDir dir;
  // Each call overwrites the same in.wav, so a test that needs two sources at once must name the
  // other itself.
  std::string Input(const testkit::Pcm& pcm) {
    const std::string path = dir.File("in.wav");
    EXPECT_TRUE(testkit::WriteWav(path, pcm));
    return path;
  }
};

TEST_F(QuarnEncode, RefusesBadInputWithItsOwnCodeAndKeepsTheDestination) {
  const std::string good = Input(Speech(16000, 1, 0.2));
  const std::string text = dir.File("text.wav");
  std::ofstream(text) << "not a wave file at all";
  const std::string eightBit = dir.File("8bit.wav");
  {
    std::vector<std::uint8_t> b = Bytes(good);
    // Only this field of the header changes, so the refusal rests on the declared sample size
    // alone.
    b[34] = 8;  // bits per sample
    std::ofstream(eightBit, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  const std::string empty = dir.File("empty.wav");
  // A default Pcm has no samples, which gives a valid header with a data chunk of length 0.
  testkit::WriteWav(empty, testkit::Pcm{});
  const std::string dest = dir.File("out.mrc");

  // The pointers borrow from the strings above and from dir, which outlive the loop.
  struct Case {
    const char* name;
    const char* source;
    const char* destination;
    int rate, form, expected;
  } cases[] = {
      {"null source", nullptr, dest.c_str(), 32, 1, HVXQUARNENC_BAD_ARGUMENT},
      {"null destination", good.c_str(), nullptr, 32, 1, HVXQUARNENC_BAD_ARGUMENT},
      {"rate 0", good.c_str(), dest.c_str(), 0, 1, HVXQUARNENC_BAD_ARGUMENT},
      {"unknown form", good.c_str(), dest.c_str(), 32, 2, HVXQUARNENC_BAD_ARGUMENT},
      {"missing source", "/nonexistent/in.wav", dest.c_str(), 32, 1, HVXQUARNENC_CANNOT_OPEN},
      {"not a WAV", text.c_str(), dest.c_str(), 32, 1, HVXQUARNENC_NOT_WAV},
      {"8-bit", eightBit.c_str(), dest.c_str(), 32, 1, HVXQUARNENC_UNSUPPORTED},
      {"no samples", empty.c_str(), dest.c_str(), 32, 1, HVXQUARNENC_NO_AUDIO},
      {"folder missing", good.c_str(), "/nonexistent/out.mrc", 32, 1, HVXQUARNENC_WRITE_FAILED},
      {"destination is a folder", good.c_str(), dir.path().c_str(), 32, 1, HVXQUARNENC_WRITE_FAILED},
  };
  // Known old content lets every failing case show that the destination was not touched.
  std::ofstream(dest) << "old";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HvxQuarnEncode(c.source, c.destination, c.rate, c.form), c.expected);
    EXPECT_EQ(Bytes(dest), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  }
  // Nothing but the inputs and the old destination is left in the folder.
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  // The five are in.wav, text.wav, 8bit.wav, empty.wav and out.mrc; a temporary file left by a
  // failed call would raise the count.
  EXPECT_EQ(files, 5);
}

TEST_F(QuarnEncode, PicksRatesThePlayerReadsAndMasksEveryWord) {
  // The output sample rate is settled first and then selects the bit-rate table. 11025 Hz becomes
  // 16000, so 64 kbit/s is looked up among the lower-rate stereo values. Requests above a table
  // end at its top: 96 becomes 64 for 16000 Hz mono. Between entries the nearer one wins: 100 is 4
  // from 96 and 12 from 112.
  struct Case {
    int inRate, channels, requested;
    int outRate, bitRate, version;
  } cases[] = {
      {16000, 1, 24, 16000, 24, 2},  {16000, 1, 96, 16000, 64, 2}, {22050, 2, 160, 22050, 128, 2},
      {24000, 2, 22, 24000, 24, 2},  {8000, 1, 32, 16000, 32, 2},  {11025, 2, 64, 16000, 64, 2},
      {44100, 2, 100, 44100, 96, 1}, {48000, 1, 320, 48000, 192, 1}, {96000, 1, 64, 48000, 64, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inRate << " Hz " << c.channels << " ch " << c.requested << " kbit/s");
    const std::string in = Input(Speech(c.inRate, c.channels, 0.3));
    const std::string quarn = dir.File("out.mrc"), plain = dir.File("out.mp2");
    ASSERT_EQ(HvxQuarnEncode(in.c_str(), quarn.c_str(), c.requested, HVXQUARNENC_FORM_QUARN), HVXQUARNENC_OK);
    // Both forms are made from the same input and settings, so their bytes can be compared
    // directly.
    ASSERT_EQ(HvxQuarnEncode(in.c_str(), plain.c_str(), c.requested, HVXQUARNENC_FORM_PLAIN), HVXQUARNENC_OK);
    const auto q = Unmask(Bytes(quarn));
    const auto p = Bytes(plain);
    const Header h = ParseHeader(p);
    EXPECT_EQ(h.layer, 2);
    EXPECT_EQ(h.version, c.version);
    EXPECT_EQ(h.sampleRate, c.outRate);
    EXPECT_EQ(h.bitRate, c.bitRate);
    EXPECT_EQ(h.channels, c.channels);
    // The Quarn form is the plain stream, padded to whole words, then the marker.
    ASSERT_EQ(q.size() % 2, 0u);
    // A plain stream of 313 bytes must give 313 + 1 + 4 = 318.
    ASSERT_EQ(q.size(), p.size() + (p.size() & 1) + 4);
    EXPECT_TRUE(std::equal(p.begin(), p.end(), q.begin()));
    if (p.size() & 1) {
      EXPECT_EQ(q[p.size()], 0);
    }
    EXPECT_EQ(std::vector<std::uint8_t>(q.end() - 4, q.end()), (std::vector<std::uint8_t>{0xFF, 0xFD, 0xE1, 0xF6}));
  }
}

TEST_F(QuarnEncode, OddLengthStreamIsPaddedToWholeWordsBeforeTheMarker) {
  // 313-byte frames (96 kbit/s at 44.1 kHz): some lengths end on an odd byte.
  bool sawOdd = false;
  // A frame takes 144 * 96000 / 44100 = 313.47 bytes, cut to 313, so the parity of the total
  // varies with the number of frames; several durations are tried to meet an odd one.
  for (double seconds : {0.02, 0.04, 0.06, 0.09}) {
    const std::string in = Input(Speech(44100, 2, seconds));
    const std::string quarn = dir.File("out.mrc"), plain = dir.File("out.mp2");
    ASSERT_EQ(HvxQuarnEncode(in.c_str(), quarn.c_str(), 96, HVXQUARNENC_FORM_QUARN), HVXQUARNENC_OK);
    ASSERT_EQ(HvxQuarnEncode(in.c_str(), plain.c_str(), 96, HVXQUARNENC_FORM_PLAIN), HVXQUARNENC_OK);
    const auto p = Bytes(plain);
    const auto q = Unmask(Bytes(quarn));
    if (p.size() % 2 == 0) continue;
    sawOdd = true;
    // One zero byte of padding and four marker bytes make the 5.
    ASSERT_EQ(q.size(), p.size() + 5);
    EXPECT_TRUE(std::equal(p.begin(), p.end(), q.begin()));
    EXPECT_EQ(q[p.size()], 0);
    EXPECT_EQ(std::vector<std::uint8_t>(q.end() - 4, q.end()), (std::vector<std::uint8_t>{0xFF, 0xFD, 0xE1, 0xF6}));
  }
  // Without this the test would pass with nothing checked if every length came out even.
  EXPECT_TRUE(sawOdd);
}

#ifdef TD_HAVE_MPG123
// Decodes a plain Layer II stream with libmpg123 (an independent decoder).
std::optional<testkit::Pcm> Decode(const std::vector<std::uint8_t>& stream) {
  mpg123_handle* mh = mpg123_new(nullptr, nullptr);
  if (!mh) return std::nullopt;
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // Clears the default formats, so that only signed 16-bit output at the six Layer II rates
  // remains. The cast to int16_t below depends on that.
  mpg123_format_none(mh);
  for (long r : {16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
    mpg123_format(mh, r, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  testkit::Pcm pcm;
  bool ok = mpg123_open_feed(mh) == MPG123_OK && mpg123_feed(mh, stream.data(), stream.size()) == MPG123_OK;
  std::vector<unsigned char> out(1 << 16);
  // The whole stream has been fed at once, so a request for more data means its end and leaves the
  // loop through the last branch.
  while (ok) {
    std::size_t done = 0;
    const int r = mpg123_read(mh, out.data(), out.size(), &done);
    const auto* s = reinterpret_cast<const std::int16_t*>(out.data());
    // done counts bytes, two for each sample.
    pcm.samples.insert(pcm.samples.end(), s, s + done / 2);
    // The decoder reports the format before the first samples; without the channel count stored
    // here, frames() would be wrong for stereo.
    if (r == MPG123_NEW_FORMAT) {
      long rate = 0;
      int ch = 0, encoding = 0;
      mpg123_getformat(mh, &rate, &ch, &encoding);
      pcm.sampleRate = static_cast<int>(rate);
      pcm.channels = ch;
    } else if (r != MPG123_OK) {
      break;
    }
  }
  mpg123_delete(mh);
  if (!ok) return std::nullopt;
  return pcm;
}

TEST_F(QuarnEncode, UnmaskedStreamDecodesCloseToTheInput) {
  struct Case {
    int rate, channels, bitRate;
    double minSnr;
  } cases[] = {{16000, 1, 64, 22.0}, {22050, 2, 128, 18.0}, {44100, 2, 192, 20.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.channels << " ch " << c.bitRate << " kbit/s");
    const testkit::Pcm src = Speech(c.rate, c.channels, 1.0);
    const std::string in = Input(src), out = dir.File("out.mrc");
    ASSERT_EQ(HvxQuarnEncode(in.c_str(), out.c_str(), c.bitRate, HVXQUARNENC_FORM_QUARN), HVXQUARNENC_OK);
    auto stream = Unmask(Bytes(out));
    // Drops the four marker bytes, which are not part of a Layer II frame. A padding byte, if
    // there is one, stays.
    stream.resize(stream.size() - 4);
    const auto decoded = Decode(stream);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->sampleRate, c.rate);
    // This check is fatal because the loop below picks samples by channel number and would read
    // wrong positions in a stream with fewer channels.
    ASSERT_EQ(decoded->channels, c.channels);
    // Whole frames of 1152 samples cover the input.
    EXPECT_GE(decoded->frames(), src.frames());
    // Filling the last frame and flushing the codec's delay add samples; the excess must stay
    // below 3 * 1152 = 3456.
    EXPECT_LT(decoded->frames(), src.frames() + 3 * 1152);
    for (int ch = 0; ch < c.channels; ++ch) {
      // The codec delays the signal, so the best match is searched over lags of 0 to 2000 samples
      // before the error is measured.
      const auto snr = testkit::MeasureSnr(testkit::Channel(src, ch), testkit::Channel(*decoded, ch), 2000);
      RecordProperty("snr_db_" + std::to_string(c.rate) + "_" + std::to_string(ch), std::to_string(snr.db));
      EXPECT_GE(snr.db, c.minSnr) << "channel " << ch << " lag " << snr.lag;
    }
  }
}

TEST_F(QuarnEncode, ResampledInputKeepsItsDuration) {
  const testkit::Pcm src = Speech(8000, 1, 1.0);
  const std::string in = Input(src), out = dir.File("out.mrc");
  ASSERT_EQ(HvxQuarnEncode(in.c_str(), out.c_str(), 32, HVXQUARNENC_FORM_QUARN), HVXQUARNENC_OK);
  auto stream = Unmask(Bytes(out));
  stream.resize(stream.size() - 4);
  const auto decoded = Decode(stream);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->sampleRate, 16000);
  // One second at 8000 Hz must become at least 16000 frames at 16000 Hz; fewer could mean that the
  // resampler's tail was not drained.
  EXPECT_GE(decoded->frames(), 16000u);
  EXPECT_LT(decoded->frames(), 16000u + 3 * 1152);
}
#else
// Reports a skip, so a build without the decoder is not mistaken for one that passed. The suite
// has its own name because GoogleTest does not let TEST and TEST_F share one.
TEST(QuarnEncodeDecoding, NeedsLibmpg123) { GTEST_SKIP() << "built without libmpg123: decoding checks left out"; }
#endif

}  // namespace
