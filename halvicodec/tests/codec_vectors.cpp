// The library with the real frame coder, against the shared reference
// vectors of the frame coder.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bit_reader.h"
#include "bit_writer.h"
#include "halvicodec.h"
#include "mark.h"
#include "scramble_key.h"
#include "test_support.h"
#include "tests/support/test_data.h"

namespace orla {
namespace {

using namespace orla::test;

// Ends in a slash because file names from the manifest are appended directly.
const std::string kVectors = td::test::DataPath("g7221/");

struct VectorCase {
  std::string name, input, frames, decoded;
  int mode = 0, bits = 0, count = 0;
};

// Reads one case per line, with fields split at white space; bits is the size of one frame, and an
// input of "-" means the case has no samples to encode.
std::vector<VectorCase> Manifest() {
  std::vector<VectorCase> cases;
  std::ifstream f(kVectors + "manifest.tsv");
  std::string line;
  // Drops the first line, which is not a case.
  std::getline(f, line);
  while (std::getline(f, line)) {
    std::istringstream in(line);
    VectorCase c;
    in >> c.name >> c.mode >> c.bits >> c.input >> c.frames >> c.decoded >> c.count;
    if (c.name != "long_envelope") cases.push_back(c);  // its frames are not bits-per-frame long
  }
  return cases;
}

// Two bytes make a sample; an odd last byte is ignored.
std::vector<std::int16_t> Samples16(const std::vector<std::uint8_t>& b) {
  std::vector<std::int16_t> s(b.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(Word(b, 2 * i));
  return s;
}

std::vector<std::uint16_t> Words16(const std::vector<std::uint8_t>& b) {
  std::vector<std::uint16_t> w(b.size() / 2);
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = Word(b, 2 * i);
  return w;
}

// Maps frame size to the export's codec code: 480 bits at 50 frames a second is 24000 bit/s, code
// 34. Zero means that the encoder offers no such rate, and the caller skips the case.
int CodecCodeFor(int bits) {
  switch (bits) {
    case 320: return 32;
    case 400: return 33;
    case 480: return 34;
    case 560: return 35;
    case 640: return 36;
    default: return 0;
  }
}

// The frames of a file with silence compression off: one segment, empty
// slots but the end.
std::vector<std::uint16_t> FramePayloads(const std::vector<std::uint8_t>& orla, int bitsPerFrame, int frames) {
  // The first segment starts after four header words: rate tag, two rate words and codec word.
  std::int64_t pos = 8;
  BitReader r(orla.data(), static_cast<std::int64_t>(orla.size()), pos);
  r.Start();
  // Steps over the rate flag, which comes before slot 0.
  r.Read(1);
  // For 50 frames the end mark is due in slot 48 with offset 2. When the count is a multiple of 4
  // it lies in the slot after the last frame, which this loop does not reach.
  const std::int64_t end = frames / 4 * 4;
  std::vector<std::uint16_t> words;
  for (int f = 0; f < frames; ++f) {
    if (f % 4 == 0) {
      Mark m;
      const bool carried = ReadMarkSlot(r, f, m);
      EXPECT_EQ(carried, f == end) << f;
      if (carried) {
        EXPECT_EQ(m.type, 15);
        EXPECT_EQ(m.offset, frames - end);
      }
    }
    // Undoes the encoder's bit reversal, so the words compare directly with the reference file.
    for (int k = 0; k < bitsPerFrame / 16; ++k) words.push_back(ReverseBits16(static_cast<std::uint16_t>(r.Read(16))));
  }
  EXPECT_FALSE(r.Exhausted());
  return words;
}

TEST(OrlaVectors, EncodedFramesAndDecodedSamplesMatchTheReference) {
  TempDir dir;
  int checked = 0;
  for (const auto& c : Manifest()) {
    // Only 320-sample cases with an input signal and a rate the encoder offers can go through the
    // export.
    if (c.mode != 320 || c.input == "-" || CodecCodeFor(c.bits) == 0) continue;
    SCOPED_TRACE(c.name + " " + std::to_string(c.bits));
    const auto input = Samples16(td::test::ReadDataFile(kVectors + c.input));
    WriteFile(dir / "in.wav", WavBytes(input, 16000));
    std::int32_t size = 0;
    // Options 0 turns silence compression off, so every frame has a payload, as FramePayloads
    // expects.
    ASSERT_EQ(ORLAencoder((dir / "in.wav").c_str(), (dir / "out.orla").c_str(), &size, CodecCodeFor(c.bits), 0), 1);
    const auto orla = ReadFile(dir / "out.orla");
    EXPECT_EQ(size, static_cast<std::int32_t>(orla.size()));
    EXPECT_EQ(FramePayloads(orla, c.bits, c.count), Words16(td::test::ReadDataFile(kVectors + c.frames)));

    ASSERT_EQ(ORLAdecoder((dir / "out.orla").c_str(), (dir / "out.wav").c_str(), &size), 1);
    const auto wav = ReadFile(dir / "out.wav");
    EXPECT_EQ(size, static_cast<std::int32_t>(wav.size()));
    EXPECT_EQ(WavSamples(wav), Samples16(td::test::ReadDataFile(kVectors + c.decoded)));
    ++checked;
  }
  // Fails if the filter above skips more than intended, which would otherwise pass unnoticed.
  EXPECT_EQ(checked, 12 * 5);  // twelve signals, five encoder rates
}

// Wraps reference frames into an ORLA file at sample rate `rate`.
std::vector<std::uint8_t> WrapFrames(const std::vector<std::uint16_t>& words, int bitsPerFrame, int frames,
                                     std::int32_t rate) {
  const int increment = rate == 32000 ? 8000 : 4000;
  const int bitRate = bitsPerFrame * 50;
  int family = 0, flag = 0;
  // An exact base rate wins over a flagged one. At 32000 Hz, 24000 bit/s first matches 16000 +
  // 8000 as family 49 with the flag, then family 51 replaces it with the flag cleared.
  for (const auto& [f, base] : {std::pair{49, 16000}, {51, 24000}, {53, 32000}}) {
    if (bitRate == base) family = f, flag = 0;
    if (!family && bitRate == base + increment) family = f, flag = 1;
  }
  ByteOutput out;
  const std::uint16_t codecWord = family == 49 ? 0x0BFF : family == 51 ? 0x0BEF : 0x0BDF;
  // The rate is split by 32000: 16000 Hz is written as 16000 and 0, 32000 Hz as 0 and 1.
  for (std::uint16_t w : {std::uint16_t{0x0EBF}, static_cast<std::uint16_t>(rate % 32000),
                          static_cast<std::uint16_t>(rate / 32000), codecWord})
    out.WriteWord(w);
  BitWriter w(out);
  w.Write(static_cast<std::uint32_t>(flag), 1);
  const int end = frames / 4 * 4;
  const int perFrame = bitsPerFrame / 16;
  // Goes one step past the last frame: with 8 frames the end mark belongs in slot 8. With 7 it is
  // already in slot 4 at offset 3, and the extra step writes nothing.
  for (int f = 0; f <= frames; ++f) {
    if (f % 4 == 0) {
      if (f == end) {
        // Data 0 names no following family, so this is the last segment.
        WriteMarkSlot(w, Mark{f, 15, 0, static_cast<std::int16_t>(frames - end)});
      } else {
        WriteEmptySlot(w);
      }
    }
    if (f == frames) break;
    for (int k = 0; k < perFrame; ++k) w.Write(ReverseBits16(words[static_cast<std::size_t>(f * perFrame + k)]), 16);
  }
  w.Flush();
  return out.Bytes();
}

TEST(OrlaVectors, DecoderFollowsRateFlagAndFrameModeOfEveryCase) {
  // Every case of both modes, random frames included: 640-sample frames at
  // 32000 Hz, where the rate flag adds 8000 bit/s.
  TempDir dir;
  int checked = 0;
  for (const auto& c : Manifest()) {
    SCOPED_TRACE(c.frames);
    const auto words = Words16(td::test::ReadDataFile(kVectors + c.frames));
    WriteFile(dir / "v.orla", WrapFrames(words, c.bits, c.count, c.mode == 640 ? 32000 : 16000));
    std::int32_t size = 0;
    ASSERT_EQ(ORLAdecoder((dir / "v.orla").c_str(), (dir / "v.wav").c_str(), &size), 1);
    const auto wav = ReadFile(dir / "v.wav");
    // Bytes 24 and 25 of the WAV header hold the low half of the sample rate, enough for both
    // rates here.
    EXPECT_EQ(Word(wav, 24), c.mode == 640 ? 32000 : 16000);
    EXPECT_EQ(WavSamples(wav), Samples16(td::test::ReadDataFile(kVectors + c.decoded)));
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

TEST(OrlaFiles, ScrambledInputEncodesLikeTheWav) {
  TempDir dir;
  const auto input = Samples16(td::test::ReadDataFile(kVectors + "speech_320.pcm"));
  const auto wav = WavBytes(input, 12000);
  WriteFile(dir / "in.wav", wav);
  // The bytes before the header are not examined, so any filler will do.
  std::vector<std::uint8_t> hxw(kScramblePrefix, 0xEE);
  auto body = wav;
  // XOR is its own inverse, so this call scrambles. Positions count from the WAV header, not from
  // the file start: header byte 0 takes key byte 1, and byte 63 wraps to key byte 0.
  Unscramble(body.data(), body.size(), 0);
  hxw.insert(hxw.end(), body.begin(), body.end());
  WriteFile(dir / "in.HXW", hxw);
  // Both settings are tried because silence compression reads the source twice, so seeking back
  // must work for scrambled input too.
  for (std::uint32_t options : {0u, 1u}) {
    std::int32_t a = 0, b = 0;
    ASSERT_EQ(ORLAencoder((dir / "in.wav").c_str(), (dir / "a.orla").c_str(), &a, 35, options), 1);
    ASSERT_EQ(ORLAencoder((dir / "in.HXW").c_str(), (dir / "b.orla").c_str(), &b, 35, options), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ReadFile(dir / "a.orla"), ReadFile(dir / "b.orla"));
  }
}

TEST(OrlaFiles, SilenceCompressionDecodesPausesToExactZeros) {
  TempDir dir;
  const auto input = Samples16(td::test::ReadDataFile(kVectors + "loud_silent_320.pcm"));
  WriteFile(dir / "in.wav", WavBytes(input, 16000));
  std::int32_t on = 0, off = 0;
  ASSERT_EQ(ORLAencoder((dir / "in.wav").c_str(), (dir / "on.orla").c_str(), &on, 34, 1), 1);
  ASSERT_EQ(ORLAencoder((dir / "in.wav").c_str(), (dir / "off.orla").c_str(), &off, 34, 0), 1);
  EXPECT_LT(on, off);
  // Byte 6 is the codec word. Turning compression off sets 0x4000 in it, making 0x0BEF into
  // 0x4BEF.
  EXPECT_EQ(Word(ReadFile(dir / "on.orla"), 6), 0x0BEF);
  EXPECT_EQ(Word(ReadFile(dir / "off.orla"), 6), 0x4BEF);
  ASSERT_EQ(ORLAdecoder((dir / "on.orla").c_str(), (dir / "on.wav").c_str(), &on), 1);
  const auto out = WavSamples(ReadFile(dir / "on.wav"));
  // The decoder writes whole frames, so the length is rounded up to a multiple of 320.
  ASSERT_EQ(out.size(), (input.size() + 319) / 320 * 320);
  int zeroFrames = 0;
  for (std::size_t f = 0; f < out.size() / 320; ++f) {
    bool zero = true;
    // One nonzero sample is enough to rule the frame out.
    for (std::size_t i = 0; i < 320; ++i) zero = zero && out[f * 320 + i] == 0;
    zeroFrames += zero;
  }
  EXPECT_GT(zeroFrames, 0);
}

TEST(OrlaFiles, PartialLastFrameAndLowRates) {
  TempDir dir;
  const auto speech = Samples16(td::test::ReadDataFile(kVectors + "speech_320.pcm"));
  // Two full frames and one sample, so the third frame is almost all padding and the output has
  // 960 samples.
  const std::vector<std::int16_t> input(speech.begin(), speech.begin() + 641);
  for (std::uint32_t rate : {8000u, 10000u, 16000u}) {
    SCOPED_TRACE(rate);
    WriteFile(dir / "in.wav", WavBytes(input, rate));
    std::int32_t size = 0;
    ASSERT_EQ(ORLAencoder((dir / "in.wav").c_str(), (dir / "x.orla").c_str(), &size, 32, 1), 1);
    // Only 10000 Hz has its own bit in the codec word, 0x2000; other rates show in the rate words
    // alone.
    EXPECT_EQ(Word(ReadFile(dir / "x.orla"), 6), rate == 10000 ? 0x2BFF : 0x0BFF);
    ASSERT_EQ(ORLAdecoder((dir / "x.orla").c_str(), (dir / "x.wav").c_str(), &size), 1);
    const auto wav = ReadFile(dir / "x.wav");
    EXPECT_EQ(Word(wav, 24), rate);
    const auto out = WavSamples(wav);
    ASSERT_EQ(out.size(), 960u);
    // Decoded samples are expected to have their two lowest bits clear, that is, to be multiples
    // of 4.
    for (std::int16_t s : out) ASSERT_EQ(s & 3, 0);
  }
}

TEST(OrlaFiles, ExportsRefuseBadCalls) {
  TempDir dir;
  WriteFile(dir / "in.wav", WavBytes(std::vector<std::int16_t>(1000, 5)));
  // An arbitrary value that shows whether a refused call touches the size.
  std::int32_t size = 77;
  // 37 and 31 lie just outside the accepted codes 32 to 36.
  EXPECT_EQ(ORLAencoder((dir / "in.wav").c_str(), (dir / "x.orla").c_str(), &size, 37, 1), 0);
  EXPECT_EQ(ORLAencoder((dir / "in.wav").c_str(), (dir / "x.orla").c_str(), &size, 31, 1), 0);
  EXPECT_EQ(size, 77);
  EXPECT_FALSE(Exists(dir / "x.orla"));
  EXPECT_EQ(ORLAencoder(nullptr, (dir / "x.orla").c_str(), &size, 34, 1), 0);
  // A WAV file is no ORLA input; the call must fail without creating the output.
  EXPECT_EQ(ORLAdecoder((dir / "in.wav").c_str(), (dir / "x.wav").c_str(), &size), 0);
  EXPECT_FALSE(Exists(dir / "x.wav"));
  // The size pointer is optional in both exports.
  EXPECT_EQ(ORLAencoder((dir / "in.wav").c_str(), (dir / "x.orla").c_str(), nullptr, 34, 1), 1);
  EXPECT_EQ(ORLAdecoder((dir / "x.orla").c_str(), (dir / "x.wav").c_str(), nullptr), 1);
}

}  // namespace
}  // namespace orla
