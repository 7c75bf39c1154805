/*
 * Checks the header reader against small files built in memory and the serialiser against fixed
 * byte offsets. The reader tests write WavBytes output, or a damaged copy of it, to a temporary
 * folder and read it back with ReadWavHeader. Accepted files must give normalised sizes and a file
 * position at the first sample; refused ones must give the matching status.
 */
#include "wav_header.h"

#include "wav_fixture.h"

namespace toneshaper {
namespace {

using testing::WavBytes;
using testing::WavLayout;
using testing::WriteFile;

class WavHeaderTest : public testing::TempDirTest {};

TEST_F(WavHeaderTest, FindsDataPastExtraFmtBytesAndOtherChunks) {
  struct Case {
    const char* name;
    WavLayout layout;
  };
  // The samples start at bytes 44, 46, 61 and 63 in turn: two extra fmt bytes add 2, the LIST
  // chunk adds 8 + 9 = 17.
  const Case cases[] = {
      {"canonical", {}},
      {"fmt of 18 bytes", {.fmtSize = 18}},
      {"LIST chunk", {.listChunk = true}},
      {"both", {.channels = 2, .rate = 44100, .fmtSize = 18, .listChunk = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in.wav"), WavBytes(c.layout, {1, 2, 3, 4, 5, 6}));
    WavInput in;
    ASSERT_EQ(ReadWavHeader(Path("in.wav"), in), HeaderStatus::kOk);
    EXPECT_EQ(in.header.dataSize, 12u);
    // 12 data bytes + 36, the size for a canonical header, even where the file's own RIFF size is
    // larger because of extra chunks.
    EXPECT_EQ(in.header.riffSize, 48u);
    EXPECT_EQ(in.header.fmtSize, 16u);
    EXPECT_EQ(in.header.channels, c.layout.channels);
    EXPECT_EQ(in.header.sampleRate, c.layout.rate);
    EXPECT_EQ(in.perChannelCount, 6u / c.layout.channels);
    std::uint8_t first[2];
    // The read goes on from where ReadWavHeader left the file; the first sample, 1, is stored as
    // 01 00.
    ASSERT_EQ(in.file.Read(first, 2), 2u);  // left at the first data byte
    EXPECT_EQ(first[0], 1);
    EXPECT_EQ(first[1], 0);
  }
}

TEST_F(WavHeaderTest, RefusesWhatItCannotUse) {
  std::string good = WavBytes({}, {1, 2});
  // `good` is 48 bytes long. Its first 36 end with the fmt chunk, and the four bytes of "junk" are
  // too few for a chunk head, so the walk runs out before any "data".
  std::string zeroChannels = good, zeroRate = good, noData = good.substr(0, 36) + "junk", fmt14 = good;
  zeroChannels[22] = 0;
  // 16000 is 0x3E80, so clearing the two low bytes makes the whole rate zero.
  zeroRate[24] = zeroRate[25] = 0;
  fmt14[16] = 14;
  struct Case {
    const char* name;
    std::string bytes;
    HeaderStatus want;
  };
  const Case cases[] = {
      {"24-bit", WavBytes({.bits = 24}, {1, 2, 3}), HeaderStatus::kNot16Bit},
      {"8-bit", WavBytes({.bits = 8}, {1}), HeaderStatus::kNot16Bit},
      {"shorter than 36 bytes", good.substr(0, 30), HeaderStatus::kDamaged},
      {"zero channels", zeroChannels, HeaderStatus::kDamaged},
      {"zero rate", zeroRate, HeaderStatus::kDamaged},
      {"no data chunk", noData, HeaderStatus::kDamaged},
      {"fmt shorter than 16", fmt14, HeaderStatus::kDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in.wav"), c.bytes);
    WavInput in;
    EXPECT_EQ(ReadWavHeader(Path("in.wav"), in), c.want);
  }
  // Nothing has written this name, and the folder belongs to this test alone.
  WavInput in;
  EXPECT_EQ(ReadWavHeader(Path("missing.wav"), in), HeaderStatus::kCannotOpen);
}

TEST(WavHeader, SerialisesTheCanonicalLayout) {
  WavHeader h;
  h.formatTag = 3;
  // Four different bytes, so a wrong byte order would show; adding 36 (0x24) turns the lowest from
  // 04 into 28.
  h.dataSize = 0x01020304;
  h.riffSize = h.dataSize + 36;
  auto b = h.Serialize();
  ASSERT_TRUE(b);
  std::string s(b->begin(), b->end());
  EXPECT_EQ(s.substr(0, 4), "RIFF");
  EXPECT_EQ(s.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(s.substr(36, 4), "data");
  EXPECT_EQ(testing::Get(s, 4, 4), 0x01020328u);
  EXPECT_EQ(testing::Get(s, 16, 4), 16u);
  EXPECT_EQ(testing::Get(s, 20, 2), 3u);
  EXPECT_EQ(testing::Get(s, 24, 4), 16000u);
  EXPECT_EQ(testing::Get(s, 40, 4), 0x01020304u);
}

}  // namespace
}  // namespace toneshaper
