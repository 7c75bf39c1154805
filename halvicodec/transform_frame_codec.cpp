/*
 * Adapts the g7221 functions to the FrameCodec interface: encoding turns samples into coefficients
 * and a shift, then packs them into words, and decoding runs the same path backwards.
 */
#include "frame_codec.h"

namespace orla {
namespace {

class TransformFrameCodec final : public FrameCodec {
 public:
  void ResetEncoder(int frameLength) override { g7221::ResetEncoder(encoder_, frameLength); }
  void EncodeFrame(const std::int16_t* samples, int bitsPerFrame, int regions, std::uint16_t* words) override {
    std::int16_t coefs[g7221::kMaxFrameLength];
    const std::int16_t shift = g7221::AnalyzeFrame(samples, encoder_, coefs);
    g7221::EncodeFrame(bitsPerFrame, regions, coefs, shift, words);
  }
  void ResetDecoder(int frameLength) override { g7221::ResetDecoder(decoder_, frameLength); }
  void DecodeFrame(g7221::BitSource& bits, int bitsPerFrame, int regions, std::int16_t* samples) override {
    std::int16_t coefs[g7221::kMaxFrameLength];
    const std::int16_t shift = g7221::DecodeFrame(bits, bitsPerFrame, regions, decoder_, coefs);
    g7221::SynthesizeFrame(coefs, shift, decoder_, samples);
  }

 private:
  // Each direction has its own state, kept between calls, so resetting or running one leaves the
  // other as it was.
  g7221::EncoderState encoder_;
  g7221::DecoderState decoder_;
};

}  // namespace

std::unique_ptr<FrameCodec> MakeTransformFrameCodec() { return std::make_unique<TransformFrameCodec>(); }

}  // namespace orla
