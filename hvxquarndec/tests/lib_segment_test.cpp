// A-B segments: time mapping, positions, A-B files and segment decoding.
#include <gtest/gtest.h>

#include "hvxquarndec.h"
#include "test_util.h"

namespace {

using namespace qtest;

const std::string kStereo44 = kShared + "m1_44100_st_128k_ff_music.mrc";  // 115 frames
// At 1152 samples per frame this is about 3004 ms, so times such as 100000 lie well beyond the
// end.
constexpr int kStereo44Frames = 115;

// The defaults differ from what the tests expect, so an output that the call leaves unwritten
// shows up. A bit position of 99, for instance, cannot occur within a 16-bit word.
struct Position {
  int32_t start = -1, end = -1, frames = -1;
  uint16_t startBit = 99, endBit = 99, magic = 0, fixed = 0, copy = 99, zero = 99;
  uint16_t result = 99;
};

// Needs an open stream, since the call takes only times. It also prints its working to standard
// output, which is why the tests capture that around it.
Position Transfer(uint32_t a, uint32_t b) {
  Position p;
  p.result = Quarn_TransferABTimeToABWordAddr(a, b, &p.start, &p.end, &p.startBit, &p.endBit, &p.magic, &p.fixed,
                                              &p.copy, &p.zero, &p.frames);
  return p;
}

// Decodes a whole segment; the call results end with `last`.
std::vector<std::vector<int16_t>> DecodeFrames(const std::function<int32_t(int16_t*)>& next, int32_t* last) {
  std::vector<std::vector<int16_t>> frames;
  // Room for the largest frame: 1152 samples for each of two channels.
  int16_t buf[2304];
  for (;;) {
    int32_t n = next(buf);
    // Zero is the normal end and a negative value a failure; a positive value counts the samples
    // of both channels together.
    if (n <= 0) {
      *last = n;
      return frames;
    }
    frames.emplace_back(buf, buf + n);
    // Stops a decoder that never ends. `last` then keeps the caller's starting value of 1, which
    // matches no expected result, so the test still fails.
    if (frames.size() > 100000) return frames;
  }
}

// Converts the stream to a temporary WAV and returns the samples behind its 44-byte header, as the
// reference for segment decoding.
std::vector<int16_t> WholeStream(const std::string& path) {
  TempDir dir;
  EXPECT_EQ(HvxQuarnDec(path.c_str(), dir.File("w.wav").c_str(), 1), 1);
  return Samples(ReadBytes(dir.File("w.wav")), 44);
}

// The library keeps the open stream itself and hands out no handle, so the calls in a test share
// it and their order matters. TearDown closes it also after a test that stops early.
class QuarnSegment : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Quarn_OpenAudioFile(kStereo44.c_str()), 1); }
  void TearDown() override { Quarn_CloseAudioFile(); }
  TempDir dir;
};

// At 44100 Hz, 1000 ms is 44100 / 1152 = 38.28 frames and becomes frame 38; 2000 ms is 76.5625 and
// becomes 77, which leaves 39 frames. The printed text is compared in full, so its format is fixed
// too.
TEST_F(QuarnSegment, OneToTwoSecondsAt44100) {
  testing::internal::CaptureStdout();
  Position p = Transfer(1000, 2000);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "dbStopFrm=76.56250000,stopfrm=77\nStartFrm=38\nStopFrm=77\nDiffFrm=39\nFrmCnt=77\nDiffFrm=39\n");
  EXPECT_EQ(p.frames, 39);
  EXPECT_EQ(p.magic, 0x0E1F);
  EXPECT_EQ(p.fixed, 0x0FFF);
  EXPECT_EQ(p.zero, 0);
  EXPECT_EQ(p.copy, p.startBit);
  EXPECT_EQ(p.result, p.startBit);
  // Positions are a word address plus a bit offset within that 16-bit word.
  EXPECT_LT(p.startBit, 16);
  EXPECT_GT(p.start, 0);
  EXPECT_GT(p.end, p.start);

  int32_t first = 0, last = 0;
  ABHeader h{};
  testing::internal::CaptureStdout();
  EXPECT_EQ(Quarn_GetABInfo(1000, 2000, &first, &last, &h), 1);
  std::string out = testing::internal::GetCapturedStdout();
  // rfind with position 0 tests for a prefix; the rest of the printed text is not compared.
  EXPECT_EQ(out.rfind("dwATime=1000\ndwBTime=2000\ndbStopFrm=", 0), 0u) << out;
  EXPECT_EQ(first, p.start);
  // GetABInfo gives the last word inclusive, while Transfer gives the address one past it. The
  // word count is therefore last - first + 1.
  EXPECT_EQ(last, p.end - 1);
  // Copies: the record is packed, so its fields cannot bind to references.
  const uint16_t magic = h.magic, rateCode = h.rateCode, fixedWord = h.fixedWord, startBit = h.startBit,
                 zeroWord = h.zeroWord;
  const uint32_t frameCount = h.frameCount, wordCount = h.wordCount;
  EXPECT_EQ(magic, 0x0E1F);
  EXPECT_EQ(rateCode, 3);
  EXPECT_EQ(fixedWord, 0x0FFF);
  EXPECT_EQ(startBit, p.startBit);
  EXPECT_EQ(zeroWord, 0);
  EXPECT_EQ(frameCount, 39u);
  EXPECT_EQ(wordCount, static_cast<uint32_t>(last - first + 1));

  const std::string ab = dir.File("seg.ab");
  testing::internal::CaptureStdout();
  ASSERT_EQ(Quarn_GenABFile(1000, 2000, ab.c_str()), 1);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Quarn_GenABFile\ndwATime=1000\ndwBTime=2000\n", 0), 0u) << out;

  // The record followed by the words first..last is the A-B file.
  auto file = ReadBytes(ab);
  auto source = SharedBytes(kStereo44);
  std::vector<std::uint8_t> expect(reinterpret_cast<const std::uint8_t*>(&h),
                                   reinterpret_cast<const std::uint8_t*>(&h) + sizeof h);
  ASSERT_EQ(sizeof h, 18u);
  // Addresses count 16-bit words, hence the factor 2; the + 1 takes in the inclusive last word.
  expect.insert(expect.end(), source.begin() + 2 * first, source.begin() + 2 * (last + 1));
  EXPECT_EQ(file, expect);
  // 39 * 1152 * 1000 / 44100 = 1018.77, cut to whole milliseconds.
  EXPECT_EQ(Quarn_GetABFileLength(ab.c_str()), 1018);
}

// Decodes the same segment straight from the stream and through its A-B file. Both must agree in
// every frame, and from the second frame on also with a decode of the whole stream.
TEST_F(QuarnSegment, SegmentDecodesLikeTheWholeStream) {
  const std::string ab = dir.File("seg.ab");
  testing::internal::CaptureStdout();
  ASSERT_EQ(Quarn_GenABFile(1000, 2000, ab.c_str()), 1);
  Position p = Transfer(1000, 2000);
  testing::internal::GetCapturedStdout();
  const auto whole = WholeStream(kStereo44);
  // Opened again so that the segment decode does not depend on what the whole-file conversion left
  // behind.
  ASSERT_EQ(Quarn_OpenAudioFile(kStereo44.c_str()), 1);

  int32_t lastA = 1;
  auto fromStream = DecodeFrames(
      [&](int16_t* b) { return Quarn_DecodeA(p.start, p.startBit, p.frames, b); }, &lastA);
  EXPECT_EQ(lastA, 0);
  // Each decode call continues from the one before, so the stream is closed before the A-B file is
  // decoded from its start.
  Quarn_CloseAudioFile();
  int32_t lastB = 1;
  auto fromFile = DecodeFrames([&](int16_t* b) { return Quarn_DecodeABFile(ab.c_str(), b); }, &lastB);
  EXPECT_EQ(lastB, 0);
  Quarn_CloseAudioFile();

  ASSERT_EQ(fromStream.size(), 39u);
  EXPECT_EQ(fromStream, fromFile);
  // After its first frame the segment's filter history is the stream's.
  for (std::size_t i = 1; i < fromStream.size(); ++i) {
    ASSERT_EQ(fromStream[i].size(), 2304u);
    // Frame i of the segment is frame 38 + i of the stream. For i = 1 that is samples 89856 up to,
    // but not including, 92160.
    std::vector<int16_t> ref(whole.begin() + static_cast<long>((38 + i) * 2304),
                             whole.begin() + static_cast<long>((39 + i) * 2304));
    ASSERT_EQ(fromStream[i], ref) << "frame " << i;
  }
  // The A-B file opens as a stream that starts at byte 18.
  ASSERT_EQ(Quarn_OpenAudioFile(ab.c_str()), 1);
  EXPECT_EQ(Quarn_RestartDecode(), 1);
  Position q = Transfer(0, 1000);
  // The 18-byte record takes up nine words, so the first frame starts at word 9, bit 0.
  EXPECT_EQ(q.start, 9);
  EXPECT_EQ(q.startBit, 0);
  Quarn_CloseAudioFile();
}

// Times beyond the end are cut to the stream: from frame 38 on, 115 - 38 = 77 frames remain.
// Reversed or equal times give an empty segment, not an error.
TEST_F(QuarnSegment, TimesOutsideTheStream) {
  struct Case {
    uint32_t a, b;
    int32_t frames;
    bool atEnd;  // both addresses at the stream end
  } cases[] = {
      {1000, 100000, kStereo44Frames - 38, false},  // B beyond the stream
      {2000, 1000, 0, false},                         // B before A
      {1000, 1000, 0, false},
      {100000, 200000, 0, true},  // A beyond the stream
  };
  testing::internal::CaptureStdout();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << "-" << c.b);
    // Every pass closes the stream before it decodes the A-B file, so the next one has to open it
    // again.
    ASSERT_EQ(Quarn_OpenAudioFile(kStereo44.c_str()), 1);
    Position p = Transfer(c.a, c.b);
    EXPECT_EQ(p.frames, c.frames);
    EXPECT_GE(p.start, 0);
    EXPECT_GE(p.end, p.start);
    // Widened to 64 bits so that doubling the word address cannot overflow.
    EXPECT_LE(2 * static_cast<std::int64_t>(p.end), static_cast<std::int64_t>(SharedBytes(kStereo44).size()));
    if (c.atEnd) {
      EXPECT_EQ(p.start, p.end);
    }
    const std::string ab = dir.File("seg.ab");
    ASSERT_EQ(Quarn_GenABFile(c.a, c.b, ab.c_str()), 1);
    auto file = ReadBytes(ab);
    // The frame count lies at byte 10 and the word count at byte 14. Even an empty segment's file
    // must be exactly the 18-byte record plus the words it counts.
    EXPECT_EQ(LE32(file, 10), static_cast<uint32_t>(c.frames));
    EXPECT_EQ(2 * LE32(file, 14) + 18, file.size());
    Quarn_CloseAudioFile();
    int32_t last = 1;
    auto frames = DecodeFrames([&](int16_t* b) { return Quarn_DecodeABFile(ab.c_str(), b); }, &last);
    EXPECT_EQ(frames.size(), static_cast<std::size_t>(c.frames));
    EXPECT_EQ(last, 0);
    Quarn_CloseAudioFile();
  }
  testing::internal::GetCapturedStdout();
}

// A rate of 11025 Hz has no code of its own, so the record stores 0xFFFF at byte 2. Writing the
// file still succeeds; only the length query shows it, by a negative result.
TEST(QuarnABFile, RateCodeOutsideTheSixGivesNegativeLength) {
  TempDir dir;
  ASSERT_EQ(Quarn_OpenAudioFile((kShared + "m25_11025_mono_016k_ff_speech.mrc").c_str()), 1);
  testing::internal::CaptureStdout();
  ASSERT_EQ(Quarn_GenABFile(0, 1000, dir.File("a.ab").c_str()), 1);
  testing::internal::GetCapturedStdout();
  Quarn_CloseAudioFile();
  auto file = ReadBytes(dir.File("a.ab"));
  EXPECT_EQ(LE16(file, 2), 0xFFFF);
  EXPECT_LT(Quarn_GetABFileLength(dir.File("a.ab").c_str()), 0);
}

TEST(QuarnABFile, DamagedFiles) {
  TempDir dir;
  ASSERT_EQ(Quarn_OpenAudioFile(kStereo44.c_str()), 1);
  testing::internal::CaptureStdout();
  ASSERT_EQ(Quarn_GenABFile(1000, 2000, dir.File("a.ab").c_str()), 1);
  testing::internal::GetCapturedStdout();
  Quarn_CloseAudioFile();
  const auto good = ReadBytes(dir.File("a.ab"));

  // Returns a copy of the good file with only the two counts replaced, so each case damages one
  // thing at a time while the stream words stay intact.
  auto withFields = [&](uint32_t frames, uint32_t words) {
    auto b = good;
    plat::StoreLe32(&b[10], frames);
    plat::StoreLe32(&b[14], words);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int32_t length;  // expected Quarn_GetABFileLength
    int32_t last;    // expected final Quarn_DecodeABFile result
  } cases[] = {
      {"word count beyond the file", withFields(39, 0x7FFFFFFF), 1018, 0},
      {"huge frame count", withFields(0x7FFFFFFF, 100), 2147483647, -1},
      {"frame count with the top bit", withFields(0xFFFFFFFF, 100), 2147483647, 0},
      {"header cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 10), -1, -1},
      {"empty", {}, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir.File("d.ab"), c.bytes);
    EXPECT_EQ(Quarn_GetABFileLength(dir.File("d.ab").c_str()), c.length);
    // Drops any decoding state from the previous case, since d.ab is rewritten under the same
    // name.
    Quarn_RestartDecode();
    int32_t last = 1;
    DecodeFrames([&](int16_t* b) { return Quarn_DecodeABFile(dir.File("d.ab").c_str(), b); }, &last);
    EXPECT_EQ(last, c.last);
    Quarn_CloseAudioFile();
  }
  EXPECT_EQ(Quarn_GetABFileLength(dir.File("missing.ab").c_str()), -1);
  Quarn_RestartDecode();
  int16_t buf[2304];
  EXPECT_EQ(Quarn_DecodeABFile(dir.File("missing.ab").c_str(), buf), -1);
}

}  // namespace
