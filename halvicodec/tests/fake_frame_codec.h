// A stand-in frame codec whose payload is the frame's first samples, so the
// segment layout can be checked bit for bit without the transform coder.
#pragma once

#include <memory>
#include <vector>

#include "frame_codec.h"

namespace orla::test {

struct FakeLog {
  int encoded = 0;
  int decoded = 0;
  std::vector<int> bitsPerFrame;  // of every decoded frame
  std::vector<int> regions;
  int encoderResets = 0;
  int decoderResets = 0;
};

class FakeFrameCodec final : public FrameCodec {
 public:
  explicit FakeFrameCodec(FakeLog* log) : log_(log) {}
  void ResetEncoder(int frameLength) override {
    frameLength_ = frameLength;
    if (log_) ++log_->encoderResets;
  }
  // Word k is sample k of the frame.
  void EncodeFrame(const std::int16_t* samples, int bitsPerFrame, int, std::uint16_t* words) override {
    for (int k = 0; k < bitsPerFrame / 16; ++k) words[k] = static_cast<std::uint16_t>(samples[k]);
    if (log_) ++log_->encoded;
  }
  void ResetDecoder(int frameLength) override {
    frameLength_ = frameLength;
    if (log_) ++log_->decoderResets;
  }
  // Reads the words back, first bit in the top bit; the rest of the frame
  // is zero.
  void DecodeFrame(g7221::BitSource& bits, int bitsPerFrame, int regions, std::int16_t* samples) override {
    for (int i = 0; i < frameLength_; ++i) samples[i] = 0;
    for (int k = 0; k < bitsPerFrame / 16; ++k) {
      int w = 0;
      for (int b = 0; b < 16; ++b) w = (w << 1) | bits.NextBit();
      if (k < frameLength_) samples[k] = static_cast<std::int16_t>(w);
    }
    if (log_) {
      ++log_->decoded;
      log_->bitsPerFrame.push_back(bitsPerFrame);
      log_->regions.push_back(regions);
    }
  }

 private:
  FakeLog* log_;
  int frameLength_ = 320;
};

inline FrameCodecFactory FakeFactory(FakeLog* log = nullptr) {
  return [log] { return std::unique_ptr<FrameCodec>(new FakeFrameCodec(log)); };
}

}  // namespace orla::test
