/*
 * Turns one segment of samples into coded frames and marks, and such a bitstream back into
 * little-endian 16-bit samples. A Bind call must come first; it stores pointers to the caller's
 * objects, which have to outlive the segment call that works through them. Both directions go
 * frame by frame in step: a slot on every fourth frame, mark activation, then a coded frame, or no
 * frame bits during silence. The bit rate in the shared call state sets the frame size.
 */
#include "orla_codec.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bit_reader.h"
#include "bit_writer.h"
#include "codec_codes.h"
#include "orla_header.h"
#include "silence_detector.h"
#include "platform/byte_order.h"

namespace orla {

OrlaCodec::OrlaCodec(CallState& state, std::unique_ptr<FrameCodec> frames, const SegmentParams* params)
    : state_(state), frames_(std::move(frames)), params_(params) {}

void OrlaCodec::WriteCodecWord(ByteOutput& file, std::int32_t sampleRate, std::int32_t silenceOff) {
  const CodecCodeEntry* e = params_ ? FindCodecCode(params_->codecCode) : nullptr;
  if (!e) return;
  file.WriteWord(MakeCodecWord(e->codecWord, sampleRate, silenceOff == 1));
}

void OrlaCodec::BindEncoderInput(const std::int16_t* samples, ByteOutput& file, std::int32_t sampleCount,
                                 std::int64_t& consumed) {
  // Kept as a member so that source_ still points at a live object after this call returns.
  buffer_ = BufferSource(samples, sampleCount);
  BindEncoderSource(buffer_, file, consumed);
}

void OrlaCodec::BindEncoderSource(SampleSource& source, ByteOutput& file, std::int64_t& consumed) {
  source_ = &source;
  encoderOut_ = &file;
  // Segment bounds are 32-bit, so a longer source is cut to the largest such count.
  sampleCount_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(source.Count(), 0, std::numeric_limits<std::int32_t>::max()));
  consumed_ = &consumed;
}

void OrlaCodec::EncodeSegment(std::int32_t start, std::int32_t end, std::int32_t nextFamilyCode,
                              std::int32_t sampleRate, std::int32_t silenceOn) {
  if (!encoderOut_ || !source_ || !params_) return;
  const FrameMode mode = ModeForRate(sampleRate);
  const int L = mode.frameLength;
  const int bitsPerFrame = state_.currentBitRate / 50;
  const int wordsPerFrame = bitsPerFrame / 16;

  start_ = std::clamp(start, 0, sampleCount_);
  // With start_ - 1 as the lower limit, a reversed range gives S = 0 and not a negative count.
  end_ = std::clamp(end, start_ - 1, sampleCount_ - 1);
  const std::int64_t S = static_cast<std::int64_t>(end_) - start_ + 1;
  const EndMarkPlan plan = PlanEndMark(S, L);
  source_->Seek(start_);
  BitWriter writer(*encoderOut_);
  marks_.clear();

  const CodecCodeEntry* code = FindCodecCode(params_->codecCode);
  const int rateFlag = code ? code->rateFlag : 0;

  if (silenceOn != 0) {
    gain_ = static_cast<float>(params_->volume / 100);
    marks_ = DetectSilence(*source_, S, plan.frames, L);
    // Detection has read through the source, so coding must go back to the first sample.
    source_->Seek(start_);
  }
  frames_->ResetEncoder(L);

  MarkActivation activation;
  std::size_t nextMark = 0;
  std::int16_t frame[g7221::kMaxFrameLength];
  std::uint16_t words[g7221::kMaxBitsPerFrame / 16];
  std::int64_t left = S;

  for (std::int64_t f = 0; f < plan.framesToVisit; ++f) {
    // Slot.
    if (f == 0) writer.Write(static_cast<std::uint32_t>(rateFlag), 1);
    // Slot E takes the end mark in place of a silence mark planned there. With L = 320, 1600
    // samples give F = 5, E = 4 and offset 1, so frame 4 is still coded; 1280 give F = 4 and
    // offset 0, so the fifth visit only ends the segment.
    if (f == plan.endSlot) {
      Mark end{static_cast<std::int32_t>(f), kMarkEnd, static_cast<std::int16_t>(nextFamilyCode), plan.endOffset};
      WriteMarkSlot(writer, end);
      activation.Carry(end);
    } else if (f % kMarkSlotPeriod == 0) {
      // Marks are used strictly in order: one whose position never matches a slot would hold back
      // those after it.
      if (nextMark < marks_.size() && marks_[nextMark].position == f) {
        WriteMarkSlot(writer, marks_[nextMark]);
        activation.Carry(marks_[nextMark]);
        ++nextMark;
      } else {
        WriteEmptySlot(writer);
      }
    }

    // Samples, through the gain; a source that fails short leaves zeros.
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(L, left));
    const std::size_t got = source_->Read(frame, wanted);
    // For S = 700 and L = 320 the third frame gets 60 samples and 260 zeros.
    std::fill(frame + got, frame + L, std::int16_t{0});
    if (gain_ != 1.0f) {  // at gain 1 the float step changes nothing
      for (std::size_t i = 0; i < got; ++i) {
        const float v = std::trunc(static_cast<float>(frame[i]) * gain_);
        frame[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
      }
    }
    left -= static_cast<std::int64_t>(wanted);
    *consumed_ += static_cast<std::int64_t>(wanted);

    activation.Advance(f);
    if (activation.Ended()) break;
    // The samples were already taken above, so a silent frame moves the source on but writes no
    // frame bits.
    if (activation.Silent()) continue;
    frames_->EncodeFrame(frame, bitsPerFrame, mode.regions, words);
    for (int w = 0; w < wordsPerFrame; ++w) writer.Write(ReverseBits16(words[w]), 16);
  }
  writer.Flush();
}

void OrlaCodec::BindDecoderFiles(const std::uint8_t* input, ByteOutput& output, std::int64_t inputLength,
                                 std::int64_t& position) {
  input_ = input;
  decoderOut_ = &output;
  inputLength_ = inputLength;
  position_ = &position;
}

// Returns the end mark's data, or 0 when nothing is bound or the input runs out.
std::int32_t OrlaCodec::DecodeSegment(std::int32_t sampleRate) {
  if (!decoderOut_ || !position_) return 0;
  BitReader reader(input_, inputLength_, *position_);
  reader.Start();
  const int rateFlag = static_cast<int>(reader.Read(1));
  const FrameMode mode = ModeForRate(sampleRate);
  const int L = mode.frameLength;
  // Added in place, so the base rate must be set again before each segment.
  if (rateFlag == 1) state_.currentBitRate += mode.rateIncrement;
  const int bitsPerFrame = state_.currentBitRate / 50;
  frames_->ResetDecoder(L);

  MarkActivation activation;
  std::int16_t samples[g7221::kMaxFrameLength];
  std::uint8_t bytes[2 * g7221::kMaxFrameLength];
  // The input running out before an end mark ends the segment (and the
  // file): the frame it cut short is not written.
  for (std::int64_t f = 0;; ++f) {
    if (f % kMarkSlotPeriod == 0) {
      Mark m;
      if (ReadMarkSlot(reader, static_cast<std::int32_t>(f), m)) activation.Carry(m);
    }
    // Tested before Advance so that a mark read beyond the input cannot take effect.
    if (reader.Exhausted()) return 0;
    activation.Advance(f);
    if (activation.Ended()) return activation.Data();
    if (activation.Silent()) {
      std::fill(samples, samples + L, std::int16_t{0});
    } else {
      frames_->DecodeFrame(reader, bitsPerFrame, mode.regions, samples);
      if (reader.Exhausted()) return 0;
    }
    for (int i = 0; i < L; ++i) plat::StoreLe16(bytes + 2 * i, static_cast<std::uint16_t>(samples[i]));
    decoderOut_->Write(bytes, 2 * static_cast<std::size_t>(L));
  }
}

}  // namespace orla
