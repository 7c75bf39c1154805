// Every case of the shared reference vectors, bit for bit in both directions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "vector_data.h"

namespace g7221::testing {
namespace {

// Runs each manifest case through the encoder and the decoder separately. Both start from stored
// files, not from each other's output, so a mismatch points to one direction. State is reset once
// per case and then carried through the frames in order, and a comparison stops at the first
// difference.
class Vectors : public ::testing::TestWithParam<VectorCase> {};

// A mode other than 640 gets the 320-sample region count.
int RegionsFor(int mode) { return mode == kMode640.frameLength ? kMode640.regions : kMode320.regions; }

TEST_P(Vectors, EncoderMatchesFrames) {
  const VectorCase& c = GetParam();
  if (c.input == "-") GTEST_SKIP() << "constructed bit stream, no input";
  const auto samples = ReadSamples(VectorDir() + c.input);
  const auto expected = ReadWords(VectorDir() + c.frames);
  const std::size_t wordsPerFrame = static_cast<std::size_t>(c.bitsPerFrame / 16);
  // Sizes are checked first because the loop indexes without bounds checks and an unreadable file
  // loads as empty.
  ASSERT_EQ(samples.size(), static_cast<std::size_t>(c.frameCount * c.mode));
  ASSERT_EQ(expected.size(), c.frameCount * wordsPerFrame);

  EncoderState enc;
  ResetEncoder(enc, c.mode);
  std::int16_t coefs[kMaxFrameLength];
  // Holds 60 words, so a case must not exceed 960 bits per frame.
  std::uint16_t words[kMaxBitsPerFrame / 16];
  for (int f = 0; f < c.frameCount; ++f) {
    const std::int16_t shift = AnalyzeFrame(&samples[static_cast<std::size_t>(f * c.mode)], enc, coefs);
    EncodeFrame(c.bitsPerFrame, RegionsFor(c.mode), coefs, shift, words);
    const auto* want = &expected[f * wordsPerFrame];
    // On a full match diff.first is the end pointer. The failure text dereferences both pointers,
    // but it is evaluated only when they stand at a real difference.
    const auto diff = std::mismatch(words, words + wordsPerFrame, want);
    ASSERT_EQ(diff.first, words + wordsPerFrame)
        << "frame " << f << " word " << (diff.first - words) << ": got " << *diff.first
        << " want " << *diff.second;
  }
}

TEST_P(Vectors, DecoderMatchesSamples) {
  const VectorCase& c = GetParam();
  const auto stream = ReadWords(VectorDir() + c.frames);
  const auto expected = ReadSamples(VectorDir() + c.decoded);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(c.frameCount * c.mode));

  DecoderState dec;
  ResetDecoder(dec, c.mode);
  WordBits bits(stream);
  std::int16_t coefs[kMaxFrameLength];
  std::int16_t out[kMaxFrameLength];
  for (int f = 0; f < c.frameCount; ++f) {
    // The reader is shared by all frames, so each one starts where the last stopped.
    const std::int16_t shift = DecodeFrame(bits, c.bitsPerFrame, RegionsFor(c.mode), dec, coefs);
    SynthesizeFrame(coefs, shift, dec, out);
    const auto* want = &expected[static_cast<std::size_t>(f * c.mode)];
    const auto diff = std::mismatch(out, out + c.mode, want);
    ASSERT_EQ(diff.first, out + c.mode) << "frame " << f << " sample " << (diff.first - out)
                                        << ": got " << *diff.first << " want " << *diff.second;
  }
  // The stream ends within its last (zero-padded) word.
  EXPECT_LE(stream.size() * 16 - bits.position(), 15u);
}

// Mode and rate are part of the name because GoogleTest needs unique names within a suite.
std::string CaseName(const ::testing::TestParamInfo<VectorCase>& info) {
  return info.param.name + "_" + std::to_string(info.param.mode) + "_" +
         std::to_string(info.param.bitsPerFrame);
}

INSTANTIATE_TEST_SUITE_P(Manifest, Vectors, ::testing::ValuesIn(LoadManifest()), CaseName);

// Without a manifest the suite above would have no cases and nothing to fail, so this test makes
// the absence visible.
TEST(VectorsManifest, IsPresent) {
  const auto cases = LoadManifest();
  EXPECT_GT(cases.size(), 100u) << "reference vectors missing under " << VectorDir();
}

}  // namespace
}  // namespace g7221::testing
