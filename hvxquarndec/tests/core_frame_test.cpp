// Hand-made frames through the frame decoder: the format's extended
// table, bit-rate index 0 and the allocation walk.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "frame_decoder.h"
#include "test_util.h"

namespace {

using namespace qtest;
using quarn::FrameDecoder;

struct Decoder {
  TempDir dir;
  quarn::StreamFile file;
  FrameDecoder d;
  explicit Decoder(const BitWriter& w) {
    WriteBytes(dir.File("s.mrc"), w.Masked());
    EXPECT_TRUE(file.Open(dir.File("s.mrc")));
    d.reader.file = &file;
  }
};

// MPEG-2 single channel at 160 kbit/s (index 14): extended table, limit
// 32. Only subbands 28..31 carry samples (3 levels, 2-bit allocations).
void PutExtendedFrame(BitWriter& w) {
  HeaderFields h;
  h.id = 0;
  h.bitRateIndex = 14;
  h.sampleRateIndex = 0;
  h.mode = 3;
  PutHeader(w, h);
  for (int sb = 0; sb < 28; ++sb) w.Put(0, 4);
  for (int sb = 28; sb < 32; ++sb) w.Put(1, 2);
  for (int sb = 28; sb < 32; ++sb) w.Put(2, 2);  // one scale factor per subband
  for (int sb = 28; sb < 32; ++sb) w.Put(0, 6);
  for (int g = 0; g < 12; ++g)
    for (int sb = 28; sb < 32; ++sb) w.Put(g % 2 ? 26 : 0, 5);  // all +1 or all -1
}

constexpr int kExtendedFrameBits = 32 + 28 * 4 + 4 * 2 + 4 * 2 + 4 * 6 + 12 * 4 * 5;

TEST(QuarnFrame, ExtendedTableReadsTwoBitAllocationsUpTop) {
  BitWriter w;
  PutExtendedFrame(w);
  PutExtendedFrame(w);
  w.EndMarker();
  Decoder dec(w);
  ASSERT_TRUE(dec.d.Walk());
  EXPECT_EQ(dec.d.choice.table, &quarn::kExtendedTable);
  EXPECT_EQ(dec.d.choice.limit, 32);
  EXPECT_EQ(dec.d.reader.totalBits, kExtendedFrameBits);
  for (int sb = 28; sb < 32; ++sb) EXPECT_EQ(dec.d.allocation[0][sb], 1);
  ASSERT_EQ(dec.d.Decode(), 1152);
  long energy = 0;
  for (int i = 0; i < 1152; ++i) energy += std::abs(dec.d.frame[i]);
  EXPECT_GT(energy, 1152L * 1000);
  EXPECT_EQ(dec.d.Decode(), -1);
}

TEST(QuarnFrame, BitRateIndexZeroIsSilenceAfterTheTail) {
  BitWriter w;
  HeaderFields loud;  // MPEG-1 48 kHz single channel, 32 kbit/s: low-rate table, limit 8
  loud.bitRateIndex = 1;
  PutHeader(w, loud);
  w.Put(1, 4);  // subband 0: 3 levels
  for (int sb = 1; sb < 2; ++sb) w.Put(0, 4);
  for (int sb = 2; sb < 8; ++sb) w.Put(0, 3);
  w.Put(2, 2);
  w.Put(0, 6);
  for (int g = 0; g < 12; ++g) w.Put(26, 5);
  w.AlignByte();
  HeaderFields free = loud;
  free.bitRateIndex = 0;
  PutHeader(w, free);
  PutHeader(w, free);
  w.EndMarker();

  Decoder dec(w);
  ASSERT_EQ(dec.d.Decode(), 1152);
  ASSERT_EQ(dec.d.Decode(), 1152);
  EXPECT_EQ(dec.d.choice.limit, 0);
  bool tail = false;
  for (int i = 0; i < 512; ++i) tail = tail || dec.d.frame[i] != 0;
  EXPECT_TRUE(tail);
  for (int i = 512; i < 1152; ++i) ASSERT_EQ(dec.d.frame[i], 0) << i;
  ASSERT_EQ(dec.d.Decode(), 1152);
  for (int i = 0; i < 1152; ++i) ASSERT_EQ(dec.d.frame[i], 0) << i;
  EXPECT_EQ(dec.d.Decode(), -1);
}

TEST(QuarnFrame, JointStereoSharesUpperAllocations) {
  // 48 kHz joint stereo at 64 kbit/s with mode extension 3: the bound 16
  // lies above the limit 8, so every allocation is read per channel.
  BitWriter w;
  HeaderFields h;
  h.bitRateIndex = 4;
  h.mode = 1;
  h.modeExtension = 3;
  PutHeader(w, h);
  const int nbal[8] = {4, 4, 3, 3, 3, 3, 3, 3};
  for (int sb = 0; sb < 8; ++sb) {
    w.Put(0, nbal[sb]);
    w.Put(sb == 7 ? 1 : 0, nbal[sb]);
  }
  w.Put(2, 2);  // channel 1, subband 7
  w.Put(5, 6);
  for (int g = 0; g < 12; ++g) w.Put(13, 5);
  w.EndMarker();
  Decoder dec(w);
  ASSERT_TRUE(dec.d.Walk());
  EXPECT_EQ(dec.d.choice.bound, 8);
  EXPECT_EQ(dec.d.allocation[0][7], 0);
  EXPECT_EQ(dec.d.allocation[1][7], 1);
  EXPECT_EQ(dec.d.scaleIndex[1][2][7], 5);
  EXPECT_EQ(dec.d.reader.totalBits, 32 + 2 * (2 * 4 + 6 * 3) + 2 + 6 + 12 * 5);
}

}  // namespace

namespace {

// Taking a frame's sample bits in one go must leave every result and every
// field of the reader exactly as reading them one by one does, also when
// the stream is cut or damaged right where the samples lie.
TEST(QuarnFrame, BulkSampleReadsMatchSingleReads) {
  std::mt19937 rng(99);
  std::vector<std::vector<std::uint8_t>> inputs;
  for (const char* name : {"m1_44100_js_192k_crc_tl_music.mrc", "m2_22050_mono_016k_ff_speech.mrc",
                           "m1_48000_st_384k_crc_tl_speech.mrc", "m25_11025_js_112k_tl_music_junk.mrc"}) {
    auto bytes = SharedBytes(kShared + name);
    inputs.push_back(bytes);
    for (int i = 0; i < 6; ++i) {
      std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(rng() % bytes.size()));
      inputs.push_back(cut);
      for (int f = 0; f < 30 && !cut.empty(); ++f) cut[rng() % cut.size()] ^= static_cast<std::uint8_t>(rng());
      inputs.push_back(cut);
    }
  }
  // End markers placed inside the sample data of the second frame.
  auto base = SharedBytes(kShared + "m1_48000_mono_032k_tl_music.mrc");
  for (std::size_t at : {std::size_t{200}, std::size_t{230}, std::size_t{262}}) {
    auto b = base;
    const std::uint8_t marker[4] = {0x61, 0xCA, 0x7F, 0xC1};
    for (int i = 0; i < 4; ++i) b[at + i] = marker[i];
    inputs.push_back(b);
  }
  TempDir dir;
  for (std::size_t n = 0; n < inputs.size(); ++n) {
    WriteBytes(dir.File("a.mrc"), inputs[n]);
    quarn::StreamFile fa, fb;
    ASSERT_TRUE(fa.Open(dir.File("a.mrc")));
    ASSERT_TRUE(fb.Open(dir.File("a.mrc")));
    auto a = std::make_unique<FrameDecoder>();
    auto b = std::make_unique<FrameDecoder>();
    a->reader.file = &fa;
    b->reader.file = &fb;
    b->bulkReads = false;
    for (int frame = 0;; ++frame) {
      const bool walk = frame % 3 == 2;
      int ra = walk ? a->Walk() : a->Decode();
      int rb = walk ? b->Walk() : b->Decode();
      ASSERT_EQ(ra, rb) << "input " << n << " frame " << frame;
      ASSERT_EQ(a->reader.totalBits, b->reader.totalBits) << "input " << n << " frame " << frame;
      ASSERT_EQ(a->reader.usedBits, b->reader.usedBits);
      ASSERT_EQ(a->reader.currentWord, b->reader.currentWord);
      ASSERT_EQ(a->reader.markerIndex, b->reader.markerIndex);
      ASSERT_EQ(a->reader.endFlag, b->reader.endFlag);
      if (!walk && ra > 0) {
        ASSERT_EQ(0, std::memcmp(a->frame, b->frame, sizeof(std::int16_t) * static_cast<std::size_t>(ra)));
      }
      if ((walk && !ra) || (!walk && ra < 0)) break;
    }
  }
}

}  // namespace
