// One segment's encoder and decoder over the frame codec.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "call_state.h"
#include "codec_base.h"
#include "frame_codec.h"
#include "mark.h"
#include "sample_source.h"
#include "segment_params.h"

namespace orla {

// Frame length and regions: 640 samples only at exactly 32000 Hz.
struct FrameMode {
  int frameLength;
  int regions;
  std::int32_t rateIncrement;  // what a rate flag of 1 adds
};
constexpr FrameMode ModeForRate(std::int32_t sampleRate) {
  return sampleRate == 32000 ? FrameMode{640, 28, 8000} : FrameMode{320, 14, 4000};
}

class OrlaCodec final : public CodecBase {
 public:
  // `params` is the segment's record when encoding (null when decoding);
  // the current bit rate lives in `state`.
  OrlaCodec(CallState& state, std::unique_ptr<FrameCodec> frames, const SegmentParams* params = nullptr);

  void WriteCodecWord(ByteOutput& file, std::int32_t sampleRate, std::int32_t silenceOff) override;
  void BindEncoderInput(const std::int16_t* samples, ByteOutput& file, std::int32_t sampleCount,
                        std::int64_t& consumed) override;
  // The same over any source, which EncodeSegment reads twice when
  // silence compression is on (detection, then coding).
  void BindEncoderSource(SampleSource& source, ByteOutput& file, std::int64_t& consumed);
  void EncodeSegment(std::int32_t start, std::int32_t end, std::int32_t nextFamilyCode, std::int32_t sampleRate,
                     std::int32_t silenceOn) override;
  void BindDecoderFiles(const std::uint8_t* input, ByteOutput& output, std::int64_t inputLength,
                        std::int64_t& position) override;
  std::int32_t DecodeSegment(std::int32_t sampleRate) override;

  // The marks the last EncodeSegment planned (silence detector output).
  const std::vector<Mark>& Marks() const { return marks_; }

 private:
  CallState& state_;
  std::unique_ptr<FrameCodec> frames_;
  const SegmentParams* params_;

  // Encoder side.
  BufferSource buffer_;
  SampleSource* source_ = nullptr;
  ByteOutput* encoderOut_ = nullptr;
  std::int32_t sampleCount_ = 0;
  std::int64_t* consumed_ = nullptr;
  float gain_ = 1.0f;
  std::int32_t start_ = 0;
  std::int32_t end_ = -1;
  std::vector<Mark> marks_;

  // Decoder side.
  const std::uint8_t* input_ = nullptr;
  ByteOutput* decoderOut_ = nullptr;
  std::int64_t inputLength_ = 0;
  std::int64_t* position_ = nullptr;
};

}  // namespace orla
