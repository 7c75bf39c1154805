// Bit reader, end marker, sync search and header parse.
#include <gtest/gtest.h>

#include "bit_reader.h"
#include "frame_header.h"
#include "stream_file.h"
#include "test_util.h"

namespace {

using namespace qtest;
using quarn::BitReader;
using quarn::FrameHeader;
using quarn::StreamFile;

// A reader over the masked form of the given plain words.
struct Reader {
  TempDir dir;
  StreamFile file;
  BitReader reader;
  explicit Reader(const std::vector<std::uint8_t>& bytes) {
    WriteBytes(dir.File("s.mrc"), bytes);
    EXPECT_TRUE(file.Open(dir.File("s.mrc")));
    reader.file = &file;
  }
};

std::vector<std::uint8_t> MaskedWords(const std::vector<std::uint16_t>& words) {
  BitWriter w;
  for (auto v : words) w.Put(v, 16);
  return w.Masked();
}

// The file remembers that it ran out; a seek (as a restart makes) or a new
// open must read again, and an odd last byte stays dropped.
TEST(QuarnStreamFile, ReadsAgainAfterTheEndOnSeekAndOpen) {
  TempDir dir;
  WriteBytes(dir.File("s.mrc"), {0x12, 0x34, 0x56});
  StreamFile f;
  ASSERT_TRUE(f.Open(dir.File("s.mrc")));
  for (int pass = 0; pass < 2; ++pass) {
    std::uint16_t w = 0;
    ASSERT_TRUE(f.ReadWord(w));
    EXPECT_EQ(w, 0x1234);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(f.ReadWord(w));
    std::uint8_t b = 0;
    EXPECT_EQ(f.Read(&b, 1), 0u);
    ASSERT_TRUE(f.Seek(0));
  }
  std::uint8_t bytes[3] = {};
  EXPECT_EQ(f.Read(bytes, 3), 3u);
  EXPECT_EQ(f.Read(bytes, 1), 0u);
  WriteBytes(dir.File("s.mrc"), {0xAB, 0xCD});
  ASSERT_TRUE(f.Open(dir.File("s.mrc")));
  std::uint16_t w = 0;
  ASSERT_TRUE(f.ReadWord(w));
  EXPECT_EQ(w, 0xABCD);
}

TEST(QuarnBitReader, ReadsAcrossWordsAndCounts) {
  Reader r(MaskedWords({0x1234, 0x5678}));
  EXPECT_EQ(r.reader.Read(4), 0x1u);
  EXPECT_EQ(r.reader.Read(16), 0x2345u);
  EXPECT_EQ(r.reader.Read(12), 0x678u);
  EXPECT_EQ(r.reader.totalBits, 32);
  EXPECT_EQ(r.reader.BitPhase(), 0);
  EXPECT_EQ(r.reader.endFlag, 0);
  EXPECT_EQ(r.reader.Read(1), 0u);  // no third word
  EXPECT_EQ(r.reader.endFlag, 1);
}

TEST(QuarnBitReader, EndMarkerSequences) {
  struct Case {
    std::vector<std::uint16_t> words;
    bool ends;  // after reading every word
  } cases[] = {
      {{0x1111, 0xFFFD, 0xE1F6, 0x2222}, true},
      {{0x1111, 0xFFFD, 0xFFFD, 0xE1F6, 0x2222}, false},  // the second 0xFFFD is not compared again
      {{0x1111, 0xE1F6, 0xFFFD, 0x2222}, false},
      {{0xFFFD, 0xE1F6, 0x3333}, true},
  };
  for (const auto& c : cases) {
    Reader r(MaskedWords(c.words));
    std::size_t read = 0;
    while (read < c.words.size() && !r.reader.endFlag) {
      r.reader.Read(16);
      ++read;
    }
    EXPECT_EQ(r.reader.endFlag == 1, c.ends) << "words " << c.words.size();
    if (!c.ends) {
      EXPECT_EQ(read, c.words.size());
    }
  }
}

TEST(QuarnBitReader, PrimingReadIsNotCountedNorMatched) {
  Reader r(MaskedWords({0xFFFD, 0xE1F6, 0x4444}));
  r.reader.PrimingRead();
  EXPECT_EQ(r.reader.totalBits, 0);
  EXPECT_EQ(r.reader.Read(16), 0xFFFDu);
  EXPECT_EQ(r.reader.Read(16), 0xE1F6u);  // 0xE1F6 alone is no marker
  EXPECT_EQ(r.reader.endFlag, 0);
}

TEST(QuarnBitReader, OddFinalByteIsIgnored) {
  auto bytes = MaskedWords({0xABCD});
  bytes.push_back(0x61);
  Reader r(bytes);
  EXPECT_EQ(r.reader.Read(16), 0xABCDu);
  EXPECT_EQ(r.reader.Read(8), 0u);
  EXPECT_EQ(r.reader.endFlag, 1);
}

TEST(QuarnSyncSearch, AcceptsElevenBitSyncAndSelectsVersion) {
  struct Case {
    int sync, id;
    std::uint16_t version;
    std::int32_t rate;  // sample-rate index 1
  } cases[] = {
      {0xFFF, 1, quarn::kMpeg1, 48000},
      {0xFFF, 0, quarn::kMpeg2, 24000},
      {0xFFE, 0, quarn::kMpeg25, 12000},
  };
  for (const auto& c : cases) {
    BitWriter w;
    w.Put(0x00, 8);  // junk before the frame
    HeaderFields h;
    h.sync = c.sync;
    h.id = c.id;
    h.bitRateIndex = 9;
    h.mode = 1;
    h.modeExtension = 2;
    h.protectionBit = 0;
    PutHeader(w, h);
    w.Put(0, 32);
    Reader r(w.Masked());
    FrameHeader fh;
    ASSERT_EQ(quarn::SyncSearch(r.reader, fh), 1);
    quarn::ParseHeader(r.reader, fh);
    EXPECT_EQ(fh.version, c.version);
    EXPECT_EQ(fh.lowSamplingRate, c.id ? 0 : 1);
    EXPECT_EQ(fh.layer, 2);
    EXPECT_EQ(fh.protection, 1);
    EXPECT_EQ(fh.bitRateIndex, 9);
    EXPECT_EQ(fh.mode, 1);
    EXPECT_EQ(fh.modeExtension, 2);
    EXPECT_EQ(quarn::SampleRate(fh), c.rate);
    EXPECT_EQ(r.reader.totalBits, 8 + 32);
  }
}

TEST(QuarnSyncSearch, StepsOverSkipBlock) {
  // 0xE1F at a byte boundary opens a skip block: 4 + 16 bits are passed over
  // unseen, so the 0xFFF hidden inside them is not taken as a sync.
  BitWriter w;
  w.Put(0xE1F, 12);
  w.Put(0xF, 4);
  w.Put(0xFFF0, 16);
  w.Put(0x00, 8);
  HeaderFields h;
  h.bitRateIndex = 5;
  PutHeader(w, h);
  w.Put(0, 16);
  Reader r(w.Masked());
  FrameHeader fh;
  ASSERT_EQ(quarn::SyncSearch(r.reader, fh), 1);
  quarn::ParseHeader(r.reader, fh);
  EXPECT_EQ(fh.bitRateIndex, 5);
  EXPECT_EQ(r.reader.totalBits, 12 + 4 + 16 + 8 + 32);
}

TEST(QuarnSyncSearch, AlignsToByteAndEndsAtStreamEnd) {
  BitWriter w;
  w.Put(0x5, 3);
  w.Put(0x0F, 5);  // the rest of the byte; a sync across it is not seen
  w.Put(0xFF, 8);
  w.Put(0x00, 8);
  Reader r(w.Masked());
  r.reader.Read(3);
  FrameHeader fh;
  EXPECT_EQ(quarn::SyncSearch(r.reader, fh), 0);
  EXPECT_EQ(r.reader.endFlag, 1);
}

TEST(QuarnHeaderParse, MarkerAfterLastFrameSetsEnd) {
  // The marker's first word looks like a sync; the header read then meets
  // the second marker word and ends the stream.
  BitWriter w;
  w.EndMarker();
  w.Put(0x1234, 16);
  Reader r(w.Masked());
  FrameHeader fh;
  EXPECT_EQ(quarn::SyncSearch(r.reader, fh), 1);
  quarn::ParseHeader(r.reader, fh);
  EXPECT_EQ(r.reader.endFlag, 1);
}

}  // namespace
