// Inverse transform, undoing the block scaling, and overlap-add with the
// previous frame's second half.
#include "dct4.h"
#include "fixed_point.h"
#include "g7221.h"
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
  for (int i = 0; i < half; ++i) {
    i32 acc = LMac(0, win[i], fresh[half - 1 - i]);
    acc = LMac(acc, win[n - 1 - i], old[i]);
    samples[i] = static_cast<i16>(Round(LShl(acc, 2)) & 0xFFFC);
  }
  for (int i = 0; i < half; ++i) {
    i32 acc = LMac(0, win[half + i], fresh[i]);
    acc = LMac(acc, Negate(win[half - 1 - i]), old[half - 1 - i]);
    samples[half + i] = static_cast<i16>(Round(LShl(acc, 2)) & 0xFFFC);
  }
  for (int i = 0; i < half; ++i) old[i] = fresh[half + i];
}

}  // namespace g7221
