/*
 * Tests the exported encoder through real files in a temporary folder. One test feeds it bad
 * arguments and sources and checks that an existing destination survives, one reads the chunks of
 * the output and compares header fields and lengths with the expected block layout, and one has
 * sox decode the result and measures how close it is to the input. The fixture supplies the folder
 * and writes the inputs, while Bytes and Chunks read the results back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "brisk/block_size.h"
#include "brisk/halvicodec_brisk.h"
#include "platform/byte_order.h"
#include "testkit/test_audio.h"

namespace {

// A file that cannot be opened gives an empty vector, so comparisons with expected bytes fail
// instead of crashing.
std::vector<std::uint8_t> Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Top-level chunks of a RIFF/WAVE file by id.
std::map<std::string, std::vector<std::uint8_t>> Chunks(const std::vector<std::uint8_t>& b) {
  std::map<std::string, std::vector<std::uint8_t>> out;
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" || std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
    return out;
  // The RIFF size field leaves out the id and the field itself, 8 bytes together.
  EXPECT_EQ(plat::LoadLe32(&b[4]), b.size() - 8);
  std::size_t pos = 12;
  while (pos + 8 <= b.size()) {
    const std::size_t size = plat::LoadLe32(&b[pos + 4]);
    // A chunk that claims more bytes than the file holds ends the walk and is left out, so a test
    // then finds it missing.
    if (pos + 8 + size > b.size()) break;
    out[std::string(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos) + 4)] =
        std::vector<std::uint8_t>(b.begin() + static_cast<long>(pos) + 8, b.begin() + static_cast<long>(pos + 8 + size));
    // RIFF chunks start at even offsets: a chunk of 3 bytes takes 8 + 3 + 1 = 12.
    pos += 8 + size + (size & 1);
  }
  return out;
}

class BriskEncode : public ::testing::Test {
 protected:
  testkit::TempDir dir;
  // Reusing a name overwrites the earlier input, which the loop over formats relies on.
  std::string Input(const testkit::Pcm& pcm, const std::string& name = "in.wav") {
    const std::string path = dir.File(name);
    EXPECT_TRUE(testkit::WriteWav(path, pcm));
    return path;
  }
};

TEST_F(BriskEncode, RefusesBadInputAndKeepsTheDestination) {
  const std::string good = Input(testkit::Interleave(16000, {testkit::SpeechLike(16000, 0.1)}));
  const std::string text = dir.File("text.wav");
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // encoder runs.
  std::ofstream(text) << "RIFF but nothing more";
  const std::string empty = Input(testkit::Pcm{}, "empty.wav");
  const std::string dest = dir.File("out.wav");
  std::ofstream(dest) << "old";
  struct Case {
    const char* name;
    const char* source;
    const char* destination;
    int level, channels;
  } cases[] = {
      {"null source", nullptr, dest.c_str(), 5, 1},
      {"null destination", good.c_str(), nullptr, 5, 1},
      {"level 0", good.c_str(), dest.c_str(), 0, 1},
      {"level 10", good.c_str(), dest.c_str(), 10, 1},
      {"three channels", good.c_str(), dest.c_str(), 5, 3},
      {"negative channels", good.c_str(), dest.c_str(), 5, -1},
      {"missing source", "/nonexistent/in.wav", dest.c_str(), 5, 1},
      {"not a WAV", text.c_str(), dest.c_str(), 5, 1},
      {"no samples", empty.c_str(), dest.c_str(), 5, 1},
      {"folder missing", good.c_str(), "/nonexistent/out.wav", 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HalviWAVEncoder(c.source, c.destination, c.level, c.channels), 0);
    // Checked after each case, including those that name another destination or none, so a failure
    // shows which call touched the file.
    EXPECT_EQ(Bytes(dest), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  }
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  // The four are in.wav, text.wav, empty.wav and out.wav. A staging file left behind by a failed
  // call would raise the count.
  EXPECT_EQ(files, 4);
}

TEST_F(BriskEncode, WritesImaAdpcmWavWithBlockSizeAndLength) {
  // The block sizes follow from rate, output channels and level. 44100 Hz has 1024 bytes per
  // channel, so stereo gives 2048; 8000 Hz at level 3 halves 256 twice to 64; 48000 Hz at level 7
  // doubles 1024 twice to 4096. Channels 0 keeps the two of the source at 22050 Hz, giving 2 * 512
  // = 1024.
  struct Case {
    int rate, inChannels, channels, level;
    int outChannels, blockAlign;
  } cases[] = {
      {16000, 1, 1, 5, 1, 256},  {16000, 2, 1, 5, 1, 256}, {22050, 2, 0, 5, 2, 1024},
      {44100, 1, 2, 5, 2, 2048}, {8000, 1, 1, 3, 1, 64},   {48000, 1, 1, 7, 1, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.inChannels << "->" << c.channels << " level " << c.level);
    std::vector<std::vector<std::int16_t>> chans(static_cast<std::size_t>(c.inChannels), testkit::SpeechLike(c.rate, 0.25));
    const testkit::Pcm src = testkit::Interleave(c.rate, chans);
    const std::string in = Input(src), out = dir.File("out.wav");
    ASSERT_NE(HalviWAVEncoder(in.c_str(), out.c_str(), c.level, c.channels), 0);
    auto chunks = Chunks(Bytes(out));
    // Asserted before the lookups below, because operator[] would quietly insert an empty chunk
    // for a missing id.
    ASSERT_TRUE(chunks.count("fmt ") && chunks.count("data") && chunks.count("fact"));
    const auto& fmt = chunks["fmt "];
    // The fields read below reach up to byte 19.
    ASSERT_GE(fmt.size(), 20u);
    EXPECT_EQ(plat::LoadLe16(&fmt[0]), 0x11u);
    EXPECT_EQ(plat::LoadLe16(&fmt[2]), static_cast<unsigned>(c.outChannels));
    EXPECT_EQ(plat::LoadLe32(&fmt[4]), static_cast<unsigned>(c.rate));
    EXPECT_EQ(plat::LoadLe16(&fmt[12]), static_cast<unsigned>(c.blockAlign));
    // Bits per sample: each code takes 4.
    EXPECT_EQ(plat::LoadLe16(&fmt[14]), 4u);
    EXPECT_EQ(plat::LoadLe16(&fmt[16]), 2u);  // extra bytes: samples per block
    // A mono block of 256 bytes has a 4-byte header holding one sample and 252 bytes with two
    // codes each, so 1 + 504 = 505 samples.
    const unsigned perBlock = plat::LoadLe16(&fmt[18]);
    EXPECT_EQ(perBlock, static_cast<unsigned>(brisk::SamplesPerBlock(c.blockAlign, c.outChannels)));
    // Rounds up, since the last block is padded to full size: 4000 frames at 505 per block need 8
    // blocks, or 2048 bytes of data in mono.
    const std::size_t blocks = (src.frames() + perBlock - 1) / perBlock;
    EXPECT_EQ(chunks["data"].size(), blocks * static_cast<std::size_t>(c.blockAlign));
    // The fact chunk holds the true length without the padding, so a decoder can tell where the
    // sound ends.
    EXPECT_EQ(plat::LoadLe32(chunks["fact"].data()), src.frames());
  }
}

TEST_F(BriskEncode, SoxDecodesCloseToTheInput) {
  if (!testkit::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  // Two different signals, so that swapped or merged channels would show up in the comparison.
  const auto left = testkit::SpeechLike(22050, 1.0, 120.0), right = testkit::SpeechLike(22050, 1.0, 200.0);
  std::vector<std::int16_t> mix(left.size());
  // This truncates where the encoder rounds; the difference is at most one unit and does not
  // matter at the 20 dB limit.
  for (std::size_t i = 0; i < mix.size(); ++i) mix[i] = static_cast<std::int16_t>((left[i] + right[i]) / 2);
  struct Case {
    int channels;
    std::vector<std::vector<std::int16_t>> expected;
  } cases[] = {{0, {left, right}}, {1, {mix}}};
  const std::string in = Input(testkit::Interleave(22050, {left, right}));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "channels " << c.channels);
    const std::string out = dir.File("out.wav"), decoded = dir.File("decoded.wav");
    ASSERT_NE(HalviWAVEncoder(in.c_str(), out.c_str(), 5, c.channels), 0);
    ASSERT_EQ(testkit::Run({"sox", "-q", out, "-e", "signed-integer", "-b", "16", decoded}), 0);
    const auto pcm = testkit::ReadWav(decoded);
    ASSERT_TRUE(pcm);
    // Asserted first, because the loop below picks channels by index.
    ASSERT_EQ(pcm->channels, static_cast<int>(c.expected.size()));
    EXPECT_EQ(pcm->sampleRate, 22050);
    for (std::size_t ch = 0; ch < c.expected.size(); ++ch) {
      const auto snr = testkit::MeasureSnr(c.expected[ch], testkit::Channel(*pcm, static_cast<int>(ch)), 0);
      // IMA ADPCM is lossy, so the test asks for closeness and not equality: 20 dB means the
      // signal has 100 times the power of the error.
      EXPECT_GE(snr.db, 20.0) << "channel " << ch;
    }
  }
}

}  // namespace
