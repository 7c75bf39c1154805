#include <gtest/gtest.h>

#include <vector>

#include "bit_reader.h"
#include "bit_writer.h"
#include "fake_frame_codec.h"
#include "codec_codes.h"
#include "mark.h"
#include "orla_codec.h"
#include "platform/byte_order.h"
#include "segment_params.h"

namespace orla {
namespace {

using test::FakeFactory;
using test::FakeLog;

struct Encoded {
  std::vector<std::uint8_t> bytes;
  FakeLog log;
  std::vector<Mark> marks;
};

Encoded EncodeSegment(const std::vector<std::int16_t>& samples, int codecCode, int silenceOn,
                      std::int32_t rate = 16000, int nextFamily = 0, int volume = 100) {
  Encoded e;
  CallState state;
  SegmentParams params = MakeSegmentParams(codecCode, static_cast<std::uint32_t>(silenceOn));
  params.volume = volume;
  state.currentBitRate = FindCodecCode(codecCode)->bitRate;
  ByteOutput out;
  OrlaCodec codec(state, FakeFactory(&e.log)(), &params);
  std::int64_t consumed = 0;
  codec.BindEncoderInput(samples.data(), out, static_cast<std::int32_t>(samples.size()), consumed);
  codec.EncodeSegment(0, static_cast<std::int32_t>(samples.size()) - 1, nextFamily, rate, silenceOn);
  EXPECT_EQ(consumed, static_cast<std::int64_t>(samples.size()));
  e.bytes = out.Bytes();
  e.marks = codec.Marks();
  return e;
}

struct Decoded {
  std::vector<std::int16_t> samples;
  std::int32_t next = -1;
  std::int32_t bitRate = 0;
  std::int64_t position = 0;
  FakeLog log;
};

Decoded DecodeSegment(const std::vector<std::uint8_t>& bytes, std::int32_t baseRate, std::int32_t rate = 16000) {
  Decoded d;
  CallState state;
  state.currentBitRate = baseRate;
  ByteOutput out;
  OrlaCodec codec(state, FakeFactory(&d.log)());
  codec.BindDecoderFiles(bytes.data(), out, static_cast<std::int64_t>(bytes.size()), d.position);
  d.next = codec.DecodeSegment(rate);
  d.bitRate = state.currentBitRate;
  const auto& b = out.Bytes();
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) d.samples.push_back(static_cast<std::int16_t>(plat::LoadLe16(&b[i])));
  return d;
}

// Values climb by one across frame borders, so frame f begins at start + 320 * f and a misplaced
// frame shows up.
std::vector<std::int16_t> Ramp(std::size_t n, int start = 1) {
  std::vector<std::int16_t> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>(start + static_cast<int>(i));
  return s;
}

// Reads a stream with an explicit reader, field by field.
struct Stream {
  explicit Stream(const std::vector<std::uint8_t>& b) : bytes(b), reader(bytes.data(), static_cast<std::int64_t>(bytes.size()), pos) {
    reader.Start();
  }
  std::uint32_t Bits(int n) { return reader.Read(n); }
  std::vector<std::uint16_t> Payload(int words) {
    std::vector<std::uint16_t> w;
    // Payload words travel with their bits reversed, so each is turned back before it is compared
    // with samples.
    for (int i = 0; i < words; ++i) w.push_back(ReverseBits16(static_cast<std::uint16_t>(reader.Read(16))));
    return w;
  }
  std::vector<std::uint8_t> bytes;
  std::int64_t pos = 0;
  // Members are built in the order declared, and reader is built from bytes and pos, so it must
  // stay after both.
  BitReader reader;
};

TEST(SegmentEncoder, TwoFramesEndMarkFollowsTheRateFlag) {
  const auto samples = Ramp(2 * 320);
  const Encoded e = EncodeSegment(samples, 33, 0, 16000, 52);  // 20000 bit/s: flag 1, 25 words
  Stream s(e.bytes);
  EXPECT_EQ(s.Bits(1), 1u);   // rate flag
  EXPECT_EQ(s.Bits(1), 1u);   // presence
  EXPECT_EQ(s.Bits(4), 15u);  // end
  EXPECT_EQ(s.Bits(6), 52u);  // next family code
  EXPECT_EQ(s.Bits(2), 2u);   // offset: after both frames
  EXPECT_EQ(s.Payload(25), std::vector<std::uint16_t>(samples.begin(), samples.begin() + 25));
  EXPECT_EQ(s.Payload(25), std::vector<std::uint16_t>(samples.begin() + 320, samples.begin() + 345));
  // 1 + 13 + 800 bits, padded to 51 words.
  EXPECT_EQ(e.bytes.size(), 51u * 2);
  // 814 bits fill 50 words and 14 bits of the next, which leaves two pad bits, and these must be
  // zero.
  EXPECT_EQ(s.Bits(2), 0u);
  EXPECT_EQ(e.log.encoded, 2);
}

// 641 samples are two whole frames and one sample more, so three frames are coded and the end has
// offset 3. At 24000 bit/s a frame takes 480 bits, or 30 words.
TEST(SegmentEncoder, Samples641EndInSlotZeroAndZeroFillTheLastFrame) {
  auto samples = Ramp(641);
  samples[640] = -32768;  // passes the gain step unchanged
  samples[0] = 32767;
  const Encoded e = EncodeSegment(samples, 34, 0);
  Stream s(e.bytes);
  EXPECT_EQ(s.Bits(1), 0u);
  EXPECT_EQ(s.Bits(1), 1u);
  EXPECT_EQ(s.Bits(4), 15u);
  EXPECT_EQ(s.Bits(6), 0u);
  EXPECT_EQ(s.Bits(2), 3u);
  EXPECT_EQ(s.Payload(30)[0], 32767);
  s.Payload(30);
  std::vector<std::uint16_t> last(30, 0);
  // Sample 640 is alone in frame 2, and -32768 reads as 0x8000 in an unsigned word.
  last[0] = 0x8000;
  EXPECT_EQ(s.Payload(30), last);
  EXPECT_EQ(e.log.encoded, 3);
}

TEST(SegmentEncoder, GainIsTheWholeVolumeQuotientAndSaturates) {
  std::vector<std::int16_t> samples(8 * 320, 1000);  // loud enough to stay voiced
  samples[0] = 20000;
  samples[1] = -20000;
  samples[2] = 101;
  samples[3] = -32768;
  struct Case {
    int volume, silenceOn;
    std::vector<std::int16_t> first4;
  };
  const std::vector<Case> cases = {
      {250, 1, {32767, -32768, 202, -32768}},   // gain 2
      {199, 1, {20000, -20000, 101, -32768}},   // gain 1
      {50, 1, {0, 0, 0, 0}},                    // gain 0
      {250, 0, {20000, -20000, 101, -32768}},   // no gain step without silence compression
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volume);
    const Encoded e = EncodeSegment(samples, 32, c.silenceOn, 16000, 0, c.volume);
    Stream s(e.bytes);
    s.Bits(1);
    if (s.Bits(1)) s.Bits(12);
    const auto words = s.Payload(20);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<std::int16_t>(words[static_cast<std::size_t>(i)]), c.first4[static_cast<std::size_t>(i)]) << i;
  }
}

// The end lies beyond slots 0 and 4, so each of those is a single 0 bit, and slot 8 carries the
// end with offset 0 or 1. The zero samples are still coded because silence detection is off.
TEST(SegmentEncoder, SilenceOffLeavesEverySlotEmptyButTheEnd) {
  for (int frames : {8, 9}) {
    SCOPED_TRACE(frames);
    const Encoded e = EncodeSegment(std::vector<std::int16_t>(static_cast<std::size_t>(frames) * 320, 0), 32, 0);
    Stream s(e.bytes);
    EXPECT_EQ(s.Bits(1), 0u);
    for (int f = 0; f < 8; ++f) {
      if (f % 4 == 0) {
        EXPECT_EQ(s.Bits(1), 0u) << f;
      }
      s.Payload(20);
    }
    EXPECT_EQ(s.Bits(1), 1u);
    EXPECT_EQ(s.Bits(4), 15u);
    EXPECT_EQ(s.Bits(6), 0u);
    EXPECT_EQ(s.Bits(2), static_cast<std::uint32_t>(frames - 8));
    EXPECT_EQ(e.log.encoded, frames);
    // 9 frames: frame 8 follows the end slot; 8 frames: nothing does.
    const std::size_t bits = 1 + 2 + 13 + static_cast<std::size_t>(frames) * 320;
    EXPECT_EQ(e.bytes.size(), (bits + 15) / 16 * 2);
  }
}

// Silence takes effect at frame 3, so frames 0 to 2 are the whole payload and slots 4 and 8 follow
// one another directly. The 1468 bits round up to 92 words.
TEST(SegmentEncoder, SilenceOnCodesThreeFramesOfAnAllZeroInput) {
  const Encoded e = EncodeSegment(std::vector<std::int16_t>(10 * 320, 0), 34, 1);
  Stream s(e.bytes);
  EXPECT_EQ(s.Bits(1), 0u);
  EXPECT_EQ(s.Bits(1), 1u);
  EXPECT_EQ(s.Bits(4), 4u);
  EXPECT_EQ(s.Bits(6), 0u);
  EXPECT_EQ(s.Bits(2), 3u);
  s.Payload(3 * 30);
  EXPECT_EQ(s.Bits(1), 0u);  // slot 4
  EXPECT_EQ(s.Bits(1), 1u);  // slot 8: end, offset 2
  EXPECT_EQ(s.Bits(4), 15u);
  EXPECT_EQ(s.Bits(6), 0u);
  EXPECT_EQ(s.Bits(2), 2u);
  EXPECT_EQ(e.log.encoded, 3);
  EXPECT_EQ(e.bytes.size(), (1u + 13 + 3 * 480 + 1 + 13 + 15) / 16 * 2);
}

TEST(SegmentEncoder, EndMarkTakesThePlaceOfAMarkDueInItsSlot) {
  // Silence pushed to slot 4 of a 6-frame segment: slot 4 carries the end.
  const Encoded e = EncodeSegment(std::vector<std::int16_t>(6 * 320, 0), 32, 1);
  // The silence mark stays in the list but is not written, so all six frames are coded.
  ASSERT_EQ(e.marks.size(), 1u);
  EXPECT_EQ(e.marks[0].position, 4);
  EXPECT_EQ(e.log.encoded, 6);
  const Decoded d = DecodeSegment(e.bytes, 16000);
  EXPECT_EQ(d.samples.size(), 6u * 320);
  EXPECT_EQ(d.log.decoded, 6);
}

// The flag and the end slot take 14 bits, which pad to one word.
TEST(SegmentEncoder, EmptySegmentStillEnds) {
  const Encoded e = EncodeSegment({}, 34, 1);
  ASSERT_EQ(e.bytes.size(), 2u);
  const Decoded d = DecodeSegment(e.bytes, 24000);
  EXPECT_EQ(d.next, 0);
  EXPECT_TRUE(d.samples.empty());
}

TEST(SegmentRoundTrip, SilentFramesDecodeToZerosAndVoiceResumes) {
  // Loud, a pause, loud again: 28 frames.
  std::vector<std::int16_t> s;
  // Alternating signs keep the mean level of a loud frame at 100 while j makes its samples differ
  // from those of other frames. Frame 0 is softer so that no voice mark appears at the start.
  for (int j = 0; j < 28; ++j)
    for (int i = 0; i < 320; ++i)
      s.push_back(static_cast<std::int16_t>(j == 0 ? (i % 2 ? 90 : -90) : j >= 8 && j < 20 ? 0 : (i % 2 ? 100 : -100) + j));
  const Encoded e = EncodeSegment(s, 35, 1, 16000, 0);
  ASSERT_EQ(e.marks.size(), 2u);
  const Decoded d = DecodeSegment(e.bytes, 24000);
  EXPECT_EQ(d.bitRate, 28000);
  EXPECT_EQ(d.next, 0);
  ASSERT_EQ(d.samples.size(), s.size());
  for (int j = 0; j < 28; ++j) {
    // The input is quiet from frame 8 to 19, but silence starts late and voice resumes a frame
    // early. The other 22 frames get 560 bits each at 28000 bit/s, so the first 35 samples of each
    // survive.
    const bool silent = j >= 13 && j < 19;
    for (int i = 0; i < 320; ++i) {
      const std::int16_t want = silent || i >= 35 ? 0 : s[static_cast<std::size_t>(j) * 320 + static_cast<std::size_t>(i)];
      ASSERT_EQ(d.samples[static_cast<std::size_t>(j) * 320 + static_cast<std::size_t>(i)], want) << j << " " << i;
    }
  }
  EXPECT_EQ(e.log.encoded, 22);
  EXPECT_EQ(d.log.decoded, 22);
  // One reset serves the whole segment: coming back from silence must not cause another.
  EXPECT_EQ(d.log.decoderResets, 1);
}

// Hand-built segments for the decoder.
class SegmentBuilder {
 public:
  SegmentBuilder(int rateFlag) : w_(out_) { w_.Write(static_cast<std::uint32_t>(rateFlag), 1); }
  SegmentBuilder& Slot(int type, int data, int offset) {
    // A slot's place comes from the order of the calls, so the mark's position is left at 0.
    WriteMarkSlot(w_, Mark{0, static_cast<std::int16_t>(type), static_cast<std::int16_t>(data), static_cast<std::int16_t>(offset)});
    return *this;
  }
  SegmentBuilder& Empty() {
    WriteEmptySlot(w_);
    return *this;
  }
  SegmentBuilder& Payload(int words, std::uint16_t first) {
    for (int k = 0; k < words; ++k) w_.Write(ReverseBits16(static_cast<std::uint16_t>(first + k)), 16);
    return *this;
  }
  std::vector<std::uint8_t> Bytes() {
    // Without the flush, bits of an unfinished last word would be missing from the copy.
    w_.Flush();
    return out_.Bytes();
  }

 private:
  ByteOutput out_;
  BitWriter w_;
};

TEST(SegmentDecoder, EndMarkInSlotZeroWritesNothing) {
  for (int data : {0, 49, 53, 63}) {
    auto bytes = SegmentBuilder(0).Slot(15, data, 0).Bytes();
    bytes.push_back(0xAA);  // the next segment's bytes are left alone
    bytes.push_back(0x55);
    const Decoded d = DecodeSegment(bytes, 16000);
    EXPECT_EQ(d.next, data);
    EXPECT_TRUE(d.samples.empty());
    // The end slot fits in one word, so the position must stop at 2 although two more bytes
    // follow.
    EXPECT_EQ(d.position, 2);
  }
}

// 200 and 255 need all eight bits, which a silence mark splits into six of data and two of offset.
// The payload after each mark must still line up.
TEST(SegmentDecoder, OtherMarkTypesCarryEightDataBitsAndChangeNothing) {
  const auto ok = SegmentBuilder(0).Slot(7, 200, 0).Payload(20, 100).Payload(20, 200).Payload(20, 300)
                      .Payload(20, 400).Slot(9, 255, 0).Payload(20, 500).Payload(20, 600).Payload(20, 700)
                      .Payload(20, 800).Slot(15, 0, 0).Bytes();
  const Decoded d = DecodeSegment(ok, 16000);
  EXPECT_EQ(d.next, 0);
  ASSERT_EQ(d.samples.size(), 8u * 320);
  for (int f = 0; f < 8; ++f) EXPECT_EQ(d.samples[static_cast<std::size_t>(f) * 320], 100 * (f + 1)) << f;
}

// Silent frames have no payload, so the second slot follows the first directly and the three
// payloads belong to frames 5, 6 and 7.
TEST(SegmentDecoder, SilenceReadsNoBitsAndVoiceResumes) {
  // Silence from frame 0; voice again at frame 5.
  const auto bytes = SegmentBuilder(0).Slot(4, 0, 0).Slot(4, 1, 1).Payload(20, 10).Payload(20, 20).Payload(20, 30)
                         .Slot(15, 0, 0).Bytes();
  const Decoded d = DecodeSegment(bytes, 16000);
  ASSERT_EQ(d.samples.size(), 8u * 320);
  for (std::size_t i = 0; i < 5 * 320; ++i) ASSERT_EQ(d.samples[i], 0) << i;
  EXPECT_EQ(d.samples[5 * 320], 10);
  EXPECT_EQ(d.samples[5 * 320 + 19], 29);
  EXPECT_EQ(d.samples[7 * 320], 30);
  EXPECT_EQ(d.log.decoded, 3);
}

// Offset 3 in slot 4 puts the start of silence at frame 7, so frames 4 to 6 still have payload.
TEST(SegmentDecoder, SilenceWithOffsetThreeLeavesThreeFramesCoded) {
  const auto bytes = SegmentBuilder(0).Empty().Payload(20, 1).Payload(20, 2).Payload(20, 3).Payload(20, 4)
                         .Slot(4, 0, 3).Payload(20, 5).Payload(20, 6).Payload(20, 7).Slot(15, 0, 0).Bytes();
  const Decoded d = DecodeSegment(bytes, 16000);
  EXPECT_EQ(d.log.decoded, 7);
  ASSERT_EQ(d.samples.size(), 8u * 320);
  EXPECT_EQ(d.samples[6 * 320], 7);
  EXPECT_EQ(d.samples[7 * 320], 0);
}

// A frame gets a fiftieth of the bit rate: 24000 plus a step of 4000 gives 560 bits. At a 32000
// sample rate the step is 8000 and the frame length and regions double.
TEST(SegmentDecoder, BitsPerFrameFollowFamilyFlagAndRate) {
  struct Case {
    std::int32_t base, rate;
    int flag;
    int bits, frameLength, regions;
  };
  const std::vector<Case> cases = {
      {16000, 16000, 0, 320, 320, 14}, {16000, 16000, 1, 400, 320, 14}, {24000, 16000, 1, 560, 320, 14},
      {32000, 8000, 1, 720, 320, 14},  {16000, 32000, 0, 320, 640, 28}, {16000, 32000, 1, 480, 640, 28},
      {32000, 32000, 1, 800, 640, 28},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    const auto one = SegmentBuilder(c.flag).Slot(15, 0, 1).Payload(c.bits / 16, 7).Bytes();
    const Decoded d = DecodeSegment(one, c.base, c.rate);
    EXPECT_EQ(d.bitRate, c.base + (c.flag ? (c.rate == 32000 ? 8000 : 4000) : 0));
    ASSERT_EQ(d.log.bitsPerFrame.size(), 1u);
    EXPECT_EQ(d.log.bitsPerFrame[0], c.bits);
    EXPECT_EQ(d.log.regions[0], c.regions);
    ASSERT_EQ(d.samples.size(), static_cast<std::size_t>(c.frameLength));
    EXPECT_EQ(d.samples[0], 7);
    EXPECT_EQ(d.samples[static_cast<std::size_t>(c.bits / 16 - 1)], 7 + c.bits / 16 - 1);
  }
}

TEST(SegmentDecoder, InputRunningOutEndsTheSegment) {
  const auto full = SegmentBuilder(0).Empty().Payload(20, 1).Payload(20, 2).Payload(20, 3).Payload(20, 4).Empty()
                        .Payload(20, 5).Bytes();  // no end mark
  const Decoded d = DecodeSegment(full, 16000);
  // After frame 4 just 13 pad bits remain, too few for another frame, so decoding stops and
  // reports 0.
  EXPECT_EQ(d.next, 0);
  EXPECT_EQ(d.samples.size(), 5u * 320);
  // Cut inside frame 2 (bits 642 to 961): only frames 0 and 1 are whole.
  std::vector<std::uint8_t> cut(full.begin(), full.begin() + 90);
  EXPECT_EQ(DecodeSegment(cut, 16000).samples.size(), 2u * 320);
  EXPECT_TRUE(DecodeSegment({}, 16000).samples.empty());
  // Silence forever, then nothing: ends at the next slot that cannot be read.
  const Decoded silent = DecodeSegment(SegmentBuilder(0).Slot(4, 0, 0).Bytes(), 16000);
  EXPECT_EQ(silent.next, 0);
  EXPECT_EQ(silent.samples.size() % 320, 0u);
  // One word has 16 bits, so it can hold at most 16 slots, each covering four silent frames.
  EXPECT_LE(silent.samples.size(), 16u * 4 * 320);
}

}  // namespace
}  // namespace orla
