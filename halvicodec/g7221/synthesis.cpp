// Inverse transform, undoing the block scaling, and overlap-add with the
// previous frame's second half.
#include "dct4.h"
#include "fixed_point.h"
#include "g7221.h"
#include "platform/debug_assert.h"
#include "tables.h"

namespace g7221 {

using namespace fx;

void SynthesizeFrame(const std::int16_t* coefs, std::int16_t magShift, DecoderState& state,
                     std::int16_t* samples) {
  const int n = state.frameLength;
  const int half = n / 2;
  i16 fresh[kMaxFrameLength];
  Dct4Synthesis(coefs, fresh, n);
  if (magShift > 0) {
    for (int i = 0; i < n; ++i) fresh[i] = Shr(fresh[i], magShift);
  } else if (magShift < 0) {
    for (int i = 0; i < n; ++i) fresh[i] = Shl(fresh[i], -magShift);
  }
  const std::int16_t* win = n == tables::kDctLength ? tables::rmlt_to_samples_window
                                                    : tables::max_rmlt_to_samples_window;
  i16* old = state.overlap;
  // Exact two-product sums: Round(L_shl(2r, 2)) is Sat16((r + 2^12) >> 13)
  // while no window value is -32768 (the only product that saturates).
  for (int i = 0; i < half; ++i) {
    TD_DEBUG_ASSERT(win[i] != -32768 && win[n - 1 - i] != -32768);
    const i32 r = i32{win[i]} * fresh[half - 1 - i] + i32{win[n - 1 - i]} * old[i];
    samples[i] = static_cast<i16>(Sat16((r + 0x1000) >> 13) & 0xFFFC);
  }
  for (int i = 0; i < half; ++i) {
    TD_DEBUG_ASSERT(win[half + i] != -32768 && win[half - 1 - i] != -32768);
    const i32 r = i32{win[half + i]} * fresh[i] - i32{win[half - 1 - i]} * old[half - 1 - i];
    samples[half + i] = static_cast<i16>(Sat16((r + 0x1000) >> 13) & 0xFFFC);
  }
  for (int i = 0; i < half; ++i) old[i] = fresh[half + i];
}

}  // namespace g7221
