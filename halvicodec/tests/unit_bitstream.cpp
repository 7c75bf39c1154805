/*
 * Checks the bit-level layer that segments are built from: fields packed low bits first into
 * little-endian 16-bit words, and the mark slots written with them. Most tests write through a
 * BitWriter into a ByteOutput and either compare the words or read them back with a BitReader. The
 * writer needs a Flush before its last partial word appears, and the reader needs a Start before
 * its first Read. The last two tests cover the frame arithmetic of marks: when one takes effect
 * and where the end mark goes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bit_reader.h"
#include "bit_writer.h"
#include "mark.h"
#include "platform/byte_order.h"

namespace orla {
namespace {

// The value must fit in count bits, or the round trip could not return it.
struct Field {
  std::uint32_t value;
  int count;
};

// Pairs bytes low byte first; an odd last byte is left out.
std::vector<std::uint16_t> Words(const ByteOutput& out) {
  std::vector<std::uint16_t> w;
  const auto& b = out.Bytes();
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) w.push_back(plat::LoadLe16(&b[i]));
  return w;
}

TEST(BitWriter, FieldsStraddlingWordsKeepTheirLowBitsInTheEarlierWord) {
  ByteOutput out;
  BitWriter w(out);
  w.Write(0x1FFF, 13);  // 13 ones
  w.Write(0x2D, 6);     // 101101: low 3 bits (101) end word 0, high 3 bits (101) start word 1
  // 19 bits are already out, so 13 bits of this field fill word 1 and its top three go to word 2.
  // The 35 bits in all need three words, hence six bytes.
  w.Write(0xABCD, 16);  // a whole word at bit 3 of word 1
  w.Flush();
  ASSERT_EQ(out.Bytes().size(), 6u);
  EXPECT_EQ(Words(out)[0], 0xBFFF);               // 101 << 13 | 0x1FFF
  EXPECT_EQ(Words(out)[1], ((0xABCD << 3) & 0xFFFF) | 0x5);
  EXPECT_EQ(Words(out)[2], 0xABCD >> 13);         // the rest, zero-padded
}

TEST(BitWriter, FlushOnlyWritesAPartlyFilledWord) {
  ByteOutput out;
  BitWriter w(out);
  // Nothing is held yet, and after the full word below nothing is held either; an extra zero word
  // in either place would shift whatever follows.
  w.Flush();
  EXPECT_TRUE(out.Bytes().empty());
  w.Write(0xFFFF, 16);
  w.Flush();
  EXPECT_EQ(out.Bytes().size(), 2u);
  w.Write(1, 1);
  w.Flush();
  EXPECT_EQ(Words(out), (std::vector<std::uint16_t>{0xFFFF, 0x0001}));
}

// The fields add up to 104 bits, so Flush pads the seventh word and the reader must end at byte
// 14. Several fields cross a word boundary, among them 0xBEEF, which starts at bit 14.
TEST(BitStream, MixedFieldsRoundTrip) {
  const std::vector<Field> fields = {{1, 1},   {0, 1},     {15, 4},   {49, 6},    {3, 2},  {0xBEEF, 16}, {0x7F, 7},
                                     {0, 16},  {0x155, 9}, {1, 1},    {0xFFFF, 16}, {2, 2}, {0xA5, 8},    {0x3, 15}};
  ByteOutput out;
  BitWriter w(out);
  for (const auto& f : fields) w.Write(f.value, f.count);
  w.Flush();
  std::int64_t pos = 0;
  // The reader moves the caller's pos as it takes words, which is how the caller learns where the
  // input continues.
  BitReader r(out.Bytes().data(), static_cast<std::int64_t>(out.Bytes().size()), pos);
  r.Start();
  for (const auto& f : fields) EXPECT_EQ(r.Read(f.count), f.value) << "count " << f.count;
  EXPECT_FALSE(r.Exhausted());
  EXPECT_EQ(pos, static_cast<std::int64_t>(out.Bytes().size()));
}

// Reading ahead would leave pos one word too far whenever the fields end exactly on a word
// boundary.
TEST(BitReader, ReadsAWordOnlyWhenTheCurrentOneRunsOut) {
  const std::uint8_t data[] = {0x34, 0x12, 0x78, 0x56};
  std::int64_t pos = 0;
  BitReader r(data, sizeof data, pos);
  r.Start();
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(r.Read(16), 0x1234u);
  EXPECT_EQ(pos, 2);  // the word is used up, but no new one was needed yet
  // The second word is 0x5678 and the low bits come first: 8, then 0x567.
  EXPECT_EQ(r.Read(4), 0x8u);
  EXPECT_EQ(pos, 4);
  EXPECT_FALSE(r.Exhausted());
  EXPECT_EQ(r.Read(12), 0x567u);
  EXPECT_FALSE(r.Exhausted());
  EXPECT_EQ(r.Read(3), 0u);  // past the end: zeros, and it says so
  EXPECT_TRUE(r.Exhausted());
  EXPECT_EQ(pos, 4);
}

TEST(BitReader, AnOddTrailingByteIsNoWord) {
  const std::uint8_t data[] = {0xFF};
  std::int64_t pos = 0;
  BitReader r(data, sizeof data, pos);
  r.Start();
  // Start already finds no whole word, and the lone 0xFF must not leak into the value read.
  EXPECT_TRUE(r.Exhausted());
  EXPECT_EQ(r.Read(8), 0u);
}

TEST(BitReverse, MirrorsTheWord) {
  EXPECT_EQ(ReverseBits16(0x0001), 0x8000);
  EXPECT_EQ(ReverseBits16(0x8000), 0x0001);
  EXPECT_EQ(ReverseBits16(0x1234), 0x2C48);
  // The counter is 32 bits wide because a 16-bit one would wrap at 0xFFFF and never end the loop.
  for (std::uint32_t w = 0; w <= 0xFFFF; ++w) {
    std::uint16_t slow = 0;
    for (int i = 0; i < 16; ++i)
      if (w & (1u << i)) slow = static_cast<std::uint16_t>(slow | (1u << (15 - i)));
    ASSERT_EQ(ReverseBits16(static_cast<std::uint16_t>(w)), slow) << w;
  }
}

// Both layouts take 13 bits, so the width can't tell them apart. Data of 200 and 255 need eight
// bits and would be cut in the layout that gives room to an offset.
TEST(MarkSlot, WidthsDependOnType) {
  struct Case {
    Mark mark;
    int bits;
  };
  const std::vector<Case> cases = {
      {{0, 4, 0, 3}, 13},    // silence
      {{0, 4, 1, 0}, 13},    // voice
      {{0, 15, 53, 2}, 13},  // end
      {{0, 7, 200, 0}, 13},  // 8 data bits, no offset
      {{0, 0, 255, 0}, 13},
  };
  for (const auto& c : cases) {
    ByteOutput out;
    BitWriter w(out);
    WriteMarkSlot(w, c.mark);
    EXPECT_EQ(w.Held(), c.bits);
    w.Write(1, 1);  // a marker bit right after the slot
    w.Flush();
    std::int64_t pos = 0;
    BitReader r(out.Bytes().data(), static_cast<std::int64_t>(out.Bytes().size()), pos);
    r.Start();
    Mark m;
    // The position is not stored in the slot: the mark was written with 0 and comes back with the
    // 8 passed in here.
    ASSERT_TRUE(ReadMarkSlot(r, 8, m));
    EXPECT_EQ(m.position, 8);
    EXPECT_EQ(m.type, c.mark.type);
    EXPECT_EQ(m.data, c.mark.data);
    EXPECT_EQ(m.offset, c.mark.offset);
    // Reading the marker bit back as 1 shows that the reader consumed exactly the bits of the
    // slot.
    EXPECT_EQ(r.Read(1), 1u);
  }
  ByteOutput out;
  BitWriter w(out);
  WriteEmptySlot(w);
  EXPECT_EQ(w.Held(), 1);
}

TEST(MarkActivation, TakesEffectAtSlotPlusOffset) {
  MarkActivation a;
  a.Advance(0);
  EXPECT_EQ(a.Type(), 0);
  // Slot 4 plus offset 3: carrying the mark must not silence frames 4 to 6.
  a.Carry(Mark{4, 4, 0, 3});  // silence from frame 7
  for (int f = 4; f <= 6; ++f) {
    a.Advance(f);
    EXPECT_FALSE(a.Silent()) << f;
  }
  a.Advance(7);
  EXPECT_TRUE(a.Silent());
  a.Carry(Mark{8, 15, 0, 0});
  a.Advance(8);
  EXPECT_TRUE(a.Ended());
}

// Frames are the samples divided by 320, rounded up. The end slot is the last multiple of 4 not
// above that count, and the offset is the remainder. When the offset is 0, one more frame is
// visited to reach the slot, so 8 frames need 9 visits.
TEST(EndMarkPlan, SlotOffsetAndVisitedFrames) {
  struct Case {
    std::int64_t samples;
    std::int64_t frames, endSlot, endOffset, visit;
  };
  const std::vector<Case> cases = {
      {2 * 320, 2, 0, 2, 2},      // end mark right after the rate flag, offset 2
      {8 * 320, 8, 8, 0, 9},      // frame 8 is visited for its slot only
      {9 * 320, 9, 8, 1, 9},      // frame 8 coded, stop at 9
      {641, 3, 0, 3, 3},          // last frame has one sample
      {4 * 320, 4, 4, 0, 5},
      {1, 1, 0, 1, 1},
      {0, 0, 0, 0, 1},  // empty: slot 0 still ends the segment
  };
  for (const auto& c : cases) {
    const EndMarkPlan p = PlanEndMark(c.samples, 320);
    EXPECT_EQ(p.frames, c.frames) << c.samples;
    EXPECT_EQ(p.endSlot, c.endSlot) << c.samples;
    EXPECT_EQ(p.endOffset, c.endOffset) << c.samples;
    EXPECT_EQ(p.framesToVisit, c.visit) << c.samples;
  }
}

}  // namespace
}  // namespace orla
