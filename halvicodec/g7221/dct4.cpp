// The transform splits N points into N/10 ten-point cores by log2(N/10)
// sum/difference stages, runs a 10x10 matrix on each core, and then
// recombines them with the same number of rotation stages.
//
// The reference arithmetic saturates after every product and sum. Where the
// operands cannot reach the limits, the sums below are formed exactly in
// plain integer arithmetic and rounded once, which gives the same result.
#include "dct4.h"

#include "fixed_point.h"
#include "tables.h"

namespace g7221 {
namespace {

using namespace fx;
namespace tb = tables;

constexpr int kCore = tb::kCoreSize;

using RotationTable = const std::int16_t (*)[2];
using CoreMatrix = const std::int16_t (*)[kCore];

const RotationTable kAnalysisRotations[] = {tb::a_cos_msin_2,  tb::a_cos_msin_4,
                                            tb::a_cos_msin_8,  tb::a_cos_msin_16,
                                            tb::a_cos_msin_32, tb::a_cos_msin_64};
const RotationTable kSynthesisRotations[] = {tb::s_cos_msin_2,  tb::s_cos_msin_4,
                                             tb::s_cos_msin_8,  tb::s_cos_msin_16,
                                             tb::s_cos_msin_32, tb::s_cos_msin_64};

int StagesFor(int length) {
  return (length == tb::kDctLength ? tb::kDctLengthLog : tb::kMaxDctLengthLog) - 1;
}

// Analysis split: halved sums fill each block's lower half in order, halved
// differences its upper half in reverse.
void SplitHalving(const i16* in, i16* out, int length, int span) {
  const int half = span / 2;
  for (int base = 0; base < length; base += span, in += span) {
    i16* lo = out + base;
    i16* hi = out + base + span - 1;
    for (int k = 0; k < half; ++k) {
      const i32 a = in[2 * k], b = in[2 * k + 1];
      lo[k] = static_cast<i16>((a + b) >> 1);
      hi[-k] = static_cast<i16>((a - b) >> 1);
    }
  }
}

// Synthesis split after the first stage: saturating sums and differences.
void SplitSaturating(const i16* in, i16* out, int length, int span) {
  const int half = span / 2;
  for (int base = 0; base < length; base += span, in += span) {
    i16* lo = out + base;
    i16* hi = out + base + span - 1;
    for (int k = 0; k < half; ++k) {
      const i32 a = in[2 * k], b = in[2 * k + 1];
      lo[k] = Sat16(a + b);
      hi[-k] = Sat16(a + (b == -32768 ? 32767 : -b));  // negation saturates first
    }
  }
}

// Synthesis first stage: a one-bit dither on the first operand cancels the
// rounding bias of the whole transform.
void SplitDithered(const i16* in, i16* out, int length, const std::int16_t* dither) {
  const int half = length / 2;
  i16* hi = out + length - 1;
  for (int k = 0; k < half; ++k) {
    const i32 a0 = Sat16(i32{in[2 * k]} + dither[2 * k]);
    const i32 a1 = Sat16(i32{in[2 * k]} + dither[2 * k + 1]);
    const i32 b = in[2 * k + 1];
    out[k] = static_cast<i16>((a0 + b) >> 1);
    hi[-k] = static_cast<i16>((a1 - b) >> 1);
  }
}

// Bounds under which no partial sum of a core can saturate: the largest
// |input| (against the widest column) and the largest sum of |inputs|
// (against the largest weight).
struct CoreLimits {
  int peak;
  int total;
};
CoreLimits SafeCoreLimits(CoreMatrix core) {
  i32 widest = 1;
  i32 largest = 1;
  for (int k = 0; k < kCore; ++k) {
    i32 sum = 0;
    for (int i = 0; i < kCore; ++i) {
      const i32 a = core[i][k] < 0 ? -core[i][k] : core[i][k];
      sum += a;
      if (a > largest) largest = a;
    }
    if (sum > widest) widest = sum;
  }
  return {static_cast<int>(INT32_MAX / (2 * i64{widest})),
          static_cast<int>(INT32_MAX / (2 * i64{largest}))};
}

void Cores(const i16* in, i16* out, int length, CoreMatrix core) {
  const CoreLimits safe = SafeCoreLimits(core);
  i16 column[kCore][kCore];  // core transposed: one output's weights in a row
  for (int i = 0; i < kCore; ++i) {
    for (int k = 0; k < kCore; ++k) column[k][i] = core[i][k];
  }
  for (int base = 0; base < length; base += kCore) {
    const i16* x = in + base;
    int peak = 0;
    int total = 0;
    for (int i = 0; i < kCore; ++i) {
      const int a = x[i] < 0 ? -x[i] : x[i];
      peak = a > peak ? a : peak;
      total += a;
    }
    if (peak <= safe.peak || total <= safe.total) {
      const i32 x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4];
      const i32 x5 = x[5], x6 = x[6], x7 = x[7], x8 = x[8], x9 = x[9];
      for (int k = 0; k < kCore; ++k) {
        const i16* c = column[k];
        const i32 acc = x0 * c[0] + x1 * c[1] + x2 * c[2] + x3 * c[3] + x4 * c[4] + x5 * c[5] +
                        x6 * c[6] + x7 * c[7] + x8 * c[8] + x9 * c[9];
        out[base + k] = Sat16((acc + 0x4000) >> 15);
      }
      continue;
    }
    for (int k = 0; k < kCore; ++k) {
      const i16* c = column[k];
      i64 sum = 0;
      for (int i = 0; i < kCore; ++i) sum = Sat32(sum + 2 * i64{x[i]} * c[i]);
      out[base + k] = Round(static_cast<i32>(sum));
    }
  }
}

// Each rotation output is a two-term product sum. With no -32768 in the
// tables it equals the saturating form evaluated exactly: Round(2r) on the
// analysis side, Round(4r) on the synthesis side (kExtraShift = 1).
template <int kExtraShift>
inline i16 RoundProducts(i32 r) {
  constexpr int shift = 15 - kExtraShift;
  return Sat16((r + (1 << (shift - 1))) >> shift);
}

template <int kExtraShift>
void RotateStage(const i16* in, i16* out, int length, int span, RotationTable rot) {
  const int half = span / 2;
  for (int base = 0; base < length; base += span) {
    const i16* lo_in = in + base;
    const i16* hi_in = in + base + half;
    i16* lo = out + base;
    i16* hi = out + base + span - 1;
    for (int p = 0; p < half; p += 2) {
      const i32 c0 = rot[p][0], s0 = rot[p][1], c1 = rot[p + 1][0], s1 = rot[p + 1][1];
      const i32 le = lo_in[p], lodd = lo_in[p + 1], he = hi_in[p], hodd = hi_in[p + 1];
      lo[p] = RoundProducts<kExtraShift>(c0 * le - s0 * he);
      hi[-p] = RoundProducts<kExtraShift>(s0 * le + c0 * he);
      lo[p + 1] = RoundProducts<kExtraShift>(c1 * lodd + s1 * hodd);
      hi[-p - 1] = RoundProducts<kExtraShift>(s1 * lodd - c1 * hodd);
    }
  }
}

template <int kExtraShift>
void Recombine(i16* work, i16* spare, i16* out, int length, int stages, const RotationTable* rot) {
  i16* src = work;
  i16* dst = spare;
  for (int s = stages - 1, t = 0; s >= 0; --s, ++t) {
    i16* target = s == 0 ? out : dst;
    RotateStage<kExtraShift>(src, target, length, length >> s, rot[t]);
    dst = src;
    src = target;
  }
}

}  // namespace

void Dct4Analysis(i16* in, i16* out, int length) {
  i16 bufA[tb::kMaxDctLength], bufB[tb::kMaxDctLength];
  const int stages = StagesFor(length);
  if (length == tb::kDctLength) {
    for (int i = 0; i < length; ++i) in[i] = Sat16(i32{in[i]} + tb::anal_bias[i]);
  }
  const i16* src = in;
  i16* dst = bufA;
  for (int s = 0; s < stages; ++s) {
    SplitHalving(src, dst, length, length >> s);
    src = dst;
    dst = dst == bufA ? bufB : bufA;
  }
  // src holds the split data, dst is free.
  Cores(src, dst, length, tb::dct_core_a);
  i16* other = dst == bufA ? bufB : bufA;
  Recombine<0>(dst, other, out, length, stages, kAnalysisRotations);
}

void Dct4Synthesis(const i16* in, i16* out, int length) {
  i16 bufA[tb::kMaxDctLength], bufB[tb::kMaxDctLength];
  const int stages = StagesFor(length);
  SplitDithered(in, bufA, length, length == tb::kDctLength ? tb::dither : tb::max_dither);
  const i16* src = bufA;
  i16* dst = bufB;
  for (int s = 1; s < stages; ++s) {
    SplitSaturating(src, dst, length, length >> s);
    src = dst;
    dst = dst == bufA ? bufB : bufA;
  }
  Cores(src, dst, length, tb::dct_core_s);
  i16* other = dst == bufA ? bufB : bufA;
  Recombine<1>(dst, other, out, length, stages, kSynthesisRotations);
  if (length == tb::kDctLength) {
    for (int i = 0; i < length; ++i) out[i] = Sat16(i32{out[i]} + tb::syn_bias_7khz[i]);
  }
}

}  // namespace g7221
