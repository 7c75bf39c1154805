// Frame-level properties beyond the reference vectors: frame sizes at every
// rate, unused bits, sample format, and decoding arbitrary bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "g7221.h"

namespace g7221 {
namespace {

// Checks frame coding and decoding on generated noise, digital silence and random bits, by
// properties rather than stored results. Encode runs analysis and coding over a signal, Unpack
// turns the packed words into single bits, and VectorBits hands those to DecodeFrame while its
// position shows how many were taken. Codec state carries over between frames, so a stream is
// reset once and its frames are then processed in order.
struct Mode {
  int length;
  int regions;
};
constexpr Mode kModes[] = {{kMode320.frameLength, kMode320.regions},
                           {kMode640.frameLength, kMode640.regions}};

class VectorBits : public BitSource {
 public:
  explicit VectorBits(std::vector<int> bits) : bits_(std::move(bits)) {}
  // The position moves on past the end too, so a decoder that reads too far shows up as a count
  // above the input size instead of being hidden by the zeros.
  int NextBit() override {
    const int b = pos_ < bits_.size() ? bits_[pos_] : 0;
    ++pos_;
    return b;
  }
  std::size_t pos_ = 0;

 private:
  std::vector<int> bits_;
};

std::vector<int> Unpack(const std::uint16_t* words, int bits) {
  std::vector<int> out(static_cast<std::size_t>(bits));
  // Matches EncodeFrame's packing: bit 17 comes from word 1 at shift 14.
  for (int i = 0; i < bits; ++i) out[static_cast<std::size_t>(i)] = (words[i / 16] >> (15 - i % 16)) & 1;
  return out;
}

std::vector<std::int16_t> Noise(int n, int amplitude, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-amplitude, amplitude);
  std::vector<std::int16_t> v(static_cast<std::size_t>(n));
  for (auto& s : v) s = static_cast<std::int16_t>(d(rng));
  return v;
}

// Encodes `frames` frames of the signal at the given rate.
std::vector<std::uint16_t> Encode(const Mode& m, int bits, const std::vector<std::int16_t>& pcm) {
  EncoderState enc;
  ResetEncoder(enc, m.length);
  // Samples short of a whole frame at the end are dropped.
  const int frames = static_cast<int>(pcm.size()) / m.length;
  std::vector<std::uint16_t> out;
  std::int16_t coefs[kMaxFrameLength];
  for (int f = 0; f < frames; ++f) {
    // At 960 bits the frame fills words 0 to 59, so the guard word at index 60 needs an array
    // longer than the largest frame.
    std::uint16_t words[kMaxBitsPerFrame / 16 + 2];
    words[bits / 16] = 0xABCD;  // must stay untouched
    const std::int16_t shift = AnalyzeFrame(&pcm[static_cast<std::size_t>(f * m.length)], enc, coefs);
    EncodeFrame(bits, m.regions, coefs, shift, words);
    EXPECT_EQ(words[bits / 16], 0xABCD) << "wrote past the frame at " << bits << " bits";
    out.insert(out.end(), words, words + bits / 16);
  }
  return out;
}

TEST(Frame, EveryRateFillsExactlyItsWordsAndDecodesBack) {
  for (const Mode& m : kModes) {
    const auto pcm = Noise(m.length * 3, 20000, 7);
    for (int bits = 320; bits <= 960; bits += 16) {
      const auto words = Encode(m, bits, pcm);
      ASSERT_EQ(words.size(), static_cast<std::size_t>(3 * bits / 16));
      DecoderState dec;
      ResetDecoder(dec, m.length);
      VectorBits src(Unpack(words.data(), static_cast<int>(words.size() * 16)));
      std::int16_t coefs[kMaxFrameLength], out[kMaxFrameLength];
      for (int f = 0; f < 3; ++f) {
        // DecodeFrame is an argument here, so it has filled coefs before the body of
        // SynthesizeFrame reads them, whatever order the arguments are evaluated in.
        SynthesizeFrame(coefs, DecodeFrame(src, bits, m.regions, dec, coefs), dec, out);
        // All three frames share one source, so a frame that took too few or too many bits would
        // misalign the next.
        EXPECT_EQ(src.pos_, static_cast<std::size_t>((f + 1) * bits)) << m.length << "/" << bits;
      }
    }
  }
}

TEST(Frame, FourHundredBitFrameEndsInUnusedOnes) {
  // Digital silence codes in far fewer than 400 bits.
  const Mode m = kModes[0];
  const std::vector<std::int16_t> pcm(static_cast<std::size_t>(m.length * 2), 0);
  const auto words = Encode(m, 400, pcm);
  ASSERT_EQ(words.size(), 2u * 25u);
  // 400 bits are 25 words, so the second frame starts at word 25.
  const std::uint16_t* second = &words[25];
  const auto bits = Unpack(second, 400);
  std::size_t ones = 0;
  while (ones < bits.size() && bits[bits.size() - 1 - ones] == 1) ++ones;
  // More than a whole word of ones, so the run is not just padding to a word boundary.
  ASSERT_GT(ones, 16u);

  // Those bits are not read as coded data: clearing them changes nothing.
  auto decode = [&](const std::vector<int>& frame) {
    DecoderState dec;
    ResetDecoder(dec, m.length);
    VectorBits src(frame);
    // Zeroed at full size, so entries the 320-sample mode leaves alone compare equal.
    std::vector<std::int16_t> coefs(kMaxFrameLength);
    const std::int16_t shift = DecodeFrame(src, 400, m.regions, dec, coefs.data());
    EXPECT_EQ(src.pos_, 400u);
    // Appending the shift lets one vector comparison cover it along with the coefficients.
    coefs.push_back(shift);
    return coefs;
  };
  auto cleared = bits;
  for (std::size_t i = 0; i < ones; ++i) cleared[cleared.size() - 1 - i] = 0;
  EXPECT_EQ(decode(bits), decode(cleared));
}

TEST(Frame, RandomBitsDecodeToWholeFramesOfMultiplesOfFour) {
  std::mt19937 rng(11);
  for (const Mode& m : kModes) {
    for (int bits = 320; bits <= 960; bits += 16) {
      DecoderState dec;
      ResetDecoder(dec, m.length);
      for (int f = 0; f < 6; ++f) {
        std::vector<int> frame(static_cast<std::size_t>(bits));
        for (auto& b : frame) b = static_cast<int>(rng() & 1);
        // The source is new for each frame, so pos_ counts from zero, while dec lives on through
        // all six frames.
        VectorBits src(frame);
        std::int16_t coefs[kMaxFrameLength], out[kMaxFrameLength];
        const std::int16_t shift = DecodeFrame(src, bits, m.regions, dec, coefs);
        // Short 640-sample frames may carry an envelope longer than the frame.
        if (m.length == 320 || bits >= 480) {
          EXPECT_EQ(src.pos_, static_cast<std::size_t>(bits));
        } else {
          // Here the source supplies zeros for the excess bits and pos_ runs past the frame.
          EXPECT_GE(src.pos_, static_cast<std::size_t>(bits));
        }
        // The regions end at 7/8 of the frame, 280 of 320 or 560 of 640, which is 20 coefficients
        // for each of 14 or 28 regions. Nothing is coded above that, so even random bits must
        // leave zeros there.
        for (int i = m.length * 7 / 8; i < m.length; ++i) ASSERT_EQ(coefs[i], 0);
        SynthesizeFrame(coefs, shift, dec, out);
        for (int i = 0; i < m.length; ++i) ASSERT_EQ(out[i] & 3, 0);
      }
    }
  }
}

TEST(Frame, ResetClearsState) {
  DecoderState dec;
  dec.overlap[5] = 9;
  dec.seeds[0] = 77;
  // 640 differs from the default length, so this also shows that the argument is stored.
  ResetDecoder(dec, 640);
  EXPECT_EQ(dec.frameLength, 640);
  EXPECT_EQ(dec.overlap[5], 0);
  EXPECT_EQ(dec.seeds[0], 1);
  EncoderState enc;
  enc.history[3] = 4;
  ResetEncoder(enc, 320);
  EXPECT_EQ(enc.frameLength, 320);
  EXPECT_EQ(enc.history[3], 0);
}

}  // namespace
}  // namespace g7221
