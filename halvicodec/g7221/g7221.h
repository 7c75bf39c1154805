// Frame codec: the G.722.1 transform coder (with Annex C) in bit-exact
// fixed-point arithmetic, in 320- and 640-sample frame modes.
#pragma once

#include <cstdint>

namespace g7221 {

inline constexpr int kMaxFrameLength = 640;
inline constexpr int kMaxBitsPerFrame = 960;

// Frame length 320: 14 regions; 640: 28 regions.
struct ModeParams {
  int frameLength;
  int regions;
};
inline constexpr ModeParams kMode320{320, 14};
inline constexpr ModeParams kMode640{640, 28};

// Where DecodeFrame takes its bits, one at a time, in the codec's order.
class BitSource {
 public:
  virtual ~BitSource() = default;
  // The next bit (0 or 1). Past the end of the input it keeps returning 0.
  virtual int NextBit() = 0;
};

struct EncoderState {
  int frameLength = 320;
  std::int16_t history[kMaxFrameLength] = {};  // previous frame's samples
};

struct DecoderState {
  int frameLength = 320;
  std::int16_t overlap[kMaxFrameLength] = {};  // previous windowed overlap
  std::int16_t seeds[4] = {1, 1, 1, 1};  // noise generator
};

// Clears the state for a new segment.
void ResetEncoder(EncoderState& state, int frameLength);
void ResetDecoder(DecoderState& state, int frameLength);

// Gives state.frameLength coefficients and returns the magnitude shift; the
// frame becomes the new previous frame.
std::int16_t AnalyzeFrame(const std::int16_t* samples, EncoderState& state, std::int16_t* coefs);

// Codes one frame into bitsPerFrame / 16 words, first bit in each word's
// most significant position.
void EncodeFrame(int bitsPerFrame, int regions, const std::int16_t* coefs, std::int16_t magShift,
                 std::uint16_t* words);

// Reads one frame (bitsPerFrame bits, more only when the envelope and the
// categorization control alone need them), gives the coefficients and
// returns the magnitude shift.
std::int16_t DecodeFrame(BitSource& bits, int bitsPerFrame, int regions, DecoderState& state,
                         std::int16_t* coefs);

// One frame of samples (each ANDed with 0xFFFC); updates the overlap.
void SynthesizeFrame(const std::int16_t* coefs, std::int16_t magShift, DecoderState& state,
                     std::int16_t* samples);

}  // namespace g7221
