// The segment operations a codec object offers, in their slot order. The
// base does nothing; DecodeSegment gives -1.
#pragma once

#include <cstdint>

#include "byte_output.h"

namespace orla {

class CodecBase {
 public:
  virtual ~CodecBase() = default;
  virtual void WriteCodecWord(ByteOutput& /*file*/, std::int32_t /*sampleRate*/, std::int32_t /*silenceOff*/) {}
  virtual void BindEncoderInput(const std::int16_t* /*samples*/, ByteOutput& /*file*/, std::int32_t /*sampleCount*/,
                                std::int64_t& /*consumed*/) {}
  virtual void EncodeSegment(std::int32_t /*start*/, std::int32_t /*end*/, std::int32_t /*nextFamilyCode*/,
                             std::int32_t /*sampleRate*/, std::int32_t /*silenceOn*/) {}
  virtual void BindDecoderFiles(const std::uint8_t* /*input*/, ByteOutput& /*output*/, std::int64_t /*inputLength*/,
                                std::int64_t& /*position*/) {}
  virtual std::int32_t DecodeSegment(std::int32_t /*sampleRate*/) { return -1; }
};

}  // namespace orla
