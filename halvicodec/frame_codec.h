// The frame coder as the segment coders see it: one object per segment,
// holding the coder's state between frames.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "halvicodec/g7221/g7221.h"

namespace orla {

class FrameCodec {
 public:
  virtual ~FrameCodec() = default;
  // Clears the previous-frame samples for a new segment.
  virtual void ResetEncoder(int frameLength) = 0;
  // One frame into bitsPerFrame / 16 words, first bit in the top bit.
  virtual void EncodeFrame(const std::int16_t* samples, int bitsPerFrame, int regions, std::uint16_t* words) = 0;
  // Clears the overlap samples and noise seeds for a new segment.
  virtual void ResetDecoder(int frameLength) = 0;
  // One frame's bits into frameLength samples.
  virtual void DecodeFrame(g7221::BitSource& bits, int bitsPerFrame, int regions, std::int16_t* samples) = 0;
};

using FrameCodecFactory = std::function<std::unique_ptr<FrameCodec>()>;

// The transform coder of the g7221 folder.
std::unique_ptr<FrameCodec> MakeTransformFrameCodec();

}  // namespace orla
