// Windowing of the previous and current frame, block scaling and the
// forward transform.
#include "dct4.h"
#include "fixed_point.h"
#include "g7221.h"
#include "platform/debug_assert.h"
#include "tables.h"

namespace g7221 {

using namespace fx;

void ResetEncoder(EncoderState& state, int frameLength) {
  state = EncoderState{};
  state.frameLength = frameLength == kMode640.frameLength ? kMode640.frameLength : kMode320.frameLength;
}

namespace {

// Shift that brings the windowed block to a good level for the transform.
int BlockShift(const i16* x, int n) {
  i16 peak = 0;
  i32 total = 0;
  for (int i = 0; i < n; ++i) {
    const i16 a = Abs(x[i]);
    if (a > peak) peak = a;
    total = LAdd(total, a);
  }
  int shift = 0;
  if (peak < 14000) {
    const i16 level = peak < 438 ? static_cast<i16>(peak + 1) : peak;
    const i16 scaled = ExtractL(LMult(level, 9587) >> 20);
    const int norm = NormS(scaled);
    shift = norm == 0 ? 9 : norm - 6;
  }
  if (peak < (total >> 7)) --shift;
  return shift;
}

}  // namespace

std::int16_t AnalyzeFrame(const std::int16_t* samples, EncoderState& state, std::int16_t* coefs) {
  const int n = state.frameLength;
  const int half = n / 2;
  const std::int16_t* win = n == tables::kDctLength ? tables::samples_to_rmlt_window
                                                    : tables::max_samples_to_rmlt_window;
  const i16* old = state.history;
  i16 windowed[kMaxFrameLength];
  // Two products of a window value (0..32767) and a sample never reach the
  // saturation limits, so each output is the exact sum rounded once.
  for (int i = 0; i < half; ++i) {
    TD_DEBUG_ASSERT(win[half - 1 - i] >= 0 && win[half + i] >= 0);
    const i32 r = i32{win[half - 1 - i]} * old[half - 1 - i] + i32{win[half + i]} * old[half + i];
    windowed[i] = Sat16((r + 0x4000) >> 15);
  }
  for (int i = 0; i < half; ++i) {
    TD_DEBUG_ASSERT(win[n - 1 - i] >= 0 && win[i] >= 0);
    const i32 r = i32{win[n - 1 - i]} * samples[i] - i32{win[i]} * samples[n - 1 - i];
    windowed[half + i] = Sat16((r + 0x4000) >> 15);
  }
  for (int i = 0; i < n; ++i) state.history[i] = samples[i];

  const int shift = BlockShift(windowed, n);
  if (shift > 0) {
    for (int i = 0; i < n; ++i) windowed[i] = Shl(windowed[i], shift);
  } else if (shift < 0) {
    for (int i = 0; i < n; ++i) windowed[i] = Shr(windowed[i], -shift);
  }
  Dct4Analysis(windowed, coefs, n);
  return static_cast<std::int16_t>(shift);
}

}  // namespace g7221
