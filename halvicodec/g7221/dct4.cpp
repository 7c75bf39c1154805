// The transform splits N points into N/10 ten-point cores by log2(N/10)
// sum/difference stages, runs a 10x10 matrix on each core, and then
// recombines them with the same number of rotation stages.
//
// The defined arithmetic saturates after every product and sum. Where the
// operands cannot reach the limits, the sums below are formed exactly in
// plain integer arithmetic and rounded once, which gives the same result.
#include "dct4.h"

#include <cstring>

#include "fixed_point.h"
#include "platform/debug_assert.h"
#include "tables.h"

#if defined(__SSE2__) && !defined(G7221_SCALAR)
#include <emmintrin.h>
#define G7221_SSE2 1
#endif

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

#if G7221_SSE2
enum class Split { kHalving, kSaturating, kDithered };

// Four butterflies at once: the input pairs (a, b) go through one exact
// multiply-add with (1, 1) for the sums and (1, -1) for the differences.
// Returns how many butterflies of the block were done.
template <Split kind>
int SplitBlockSse2(const i16* in, i16* lo, i16* hi, int half, const std::int16_t* dither) {
  const __m128i sumW = _mm_set1_epi32(0x00010001);
  const __m128i diffW = _mm_set1_epi32(static_cast<int>(0xFFFF0001u));
  // Negating -32768 saturates to 32767 before the saturating add.
  const __m128i negFloor = _mm_set1_epi32(static_cast<int>(0x80018000u));
  int k = 0;
  for (; k + 4 <= half; k += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k));
    __m128i sum, diff;
    if constexpr (kind == Split::kHalving) {
      sum = _mm_srai_epi32(_mm_madd_epi16(v, sumW), 1);
      diff = _mm_srai_epi32(_mm_madd_epi16(v, diffW), 1);
    } else if constexpr (kind == Split::kSaturating) {
      sum = _mm_madd_epi16(v, sumW);
      diff = _mm_madd_epi16(_mm_max_epi16(v, negFloor), diffW);
    } else {
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dither + 2 * k));
      const __m128i d0 = _mm_and_si128(d, _mm_set1_epi32(0xFFFF));
      const __m128i d1 = _mm_srli_epi32(d, 16);
      sum = _mm_srai_epi32(_mm_madd_epi16(_mm_adds_epi16(v, d0), sumW), 1);
      diff = _mm_srai_epi32(_mm_madd_epi16(_mm_adds_epi16(v, d1), diffW), 1);
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(lo + k), _mm_packs_epi32(sum, sum));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(hi - k - 3),
                     _mm_shufflelo_epi16(_mm_packs_epi32(diff, diff), 0x1B));
  }
  return k;
}
#endif

// Analysis split: halved sums fill each block's lower half in order, halved
// differences its upper half in reverse.
void SplitHalving(const i16* in, i16* out, int length, int span) {
  const int half = span / 2;
  for (int base = 0; base < length; base += span, in += span) {
    i16* lo = out + base;
    i16* hi = out + base + span - 1;
    int k = 0;
#if G7221_SSE2
    k = SplitBlockSse2<Split::kHalving>(in, lo, hi, half, nullptr);
#endif
    for (; k < half; ++k) {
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
    int k = 0;
#if G7221_SSE2
    k = SplitBlockSse2<Split::kSaturating>(in, lo, hi, half, nullptr);
#endif
    for (; k < half; ++k) {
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
  int k = 0;
#if G7221_SSE2
  k = SplitBlockSse2<Split::kDithered>(in, out, hi, half, dither);
#endif
  for (; k < half; ++k) {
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

#if G7221_SSE2
// Core weights for pairwise multiply-add: for input pair j and output group
// g, the lanes hold (w[2j][k], w[2j+1][k]) for k = 4g .. 4g+3 (0 past 9).
struct alignas(16) CoreWeights {
  std::int16_t lanes[kCore / 2][3][8];
};

void PrepareCoreWeights(CoreMatrix core, CoreWeights& w) {
  for (int j = 0; j < kCore / 2; ++j) {
    for (int g = 0; g < 3; ++g) {
      for (int q = 0; q < 4; ++q) {
        const int k = 4 * g + q;
        w.lanes[j][g][2 * q] = k < kCore ? core[2 * j][k] : 0;
        w.lanes[j][g][2 * q + 1] = k < kCore ? core[2 * j + 1][k] : 0;
      }
    }
  }
}

// One core without saturation: exact sums, rounded, packed with saturation.
inline void FastCoreSse2(const i16* x, i16* out, const CoreWeights& w) {
  __m128i acc0 = _mm_setzero_si128(), acc1 = acc0, acc2 = acc0;
  for (int j = 0; j < kCore / 2; ++j) {
    std::int32_t pair;
    std::memcpy(&pair, x + 2 * j, sizeof pair);
    const __m128i xp = _mm_set1_epi32(pair);
    const auto* lanes = reinterpret_cast<const __m128i*>(w.lanes[j]);
    acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(xp, _mm_load_si128(lanes)));
    acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(xp, _mm_load_si128(lanes + 1)));
    acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(xp, _mm_load_si128(lanes + 2)));
  }
  const __m128i half = _mm_set1_epi32(0x4000);
  acc0 = _mm_srai_epi32(_mm_add_epi32(acc0, half), 15);
  acc1 = _mm_srai_epi32(_mm_add_epi32(acc1, half), 15);
  acc2 = _mm_srai_epi32(_mm_add_epi32(acc2, half), 15);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(acc0, acc1));
  const std::int32_t last = _mm_cvtsi128_si32(_mm_packs_epi32(acc2, acc2));
  std::memcpy(out + 8, &last, sizeof last);
}
#endif

// What the fast core path relies on: no partial sum of the doubled
// products reaches the 32-bit limits, so saturating after each term changes
// nothing.
[[maybe_unused]] bool CoreSumsStayInside(const i16* x, const i16 (*column)[kCore]) {
  for (int k = 0; k < kCore; ++k) {
    i64 sum = 0;
    for (int i = 0; i < kCore; ++i) {
      sum += 2 * i64{x[i]} * column[k][i];
      if (sum != Sat32(sum)) return false;
    }
  }
  return true;
}

void Cores(const i16* in, i16* out, int length, CoreMatrix core) {
  const CoreLimits safe = SafeCoreLimits(core);
  i16 column[kCore][kCore];  // core transposed: one output's weights in a row
  for (int i = 0; i < kCore; ++i) {
    for (int k = 0; k < kCore; ++k) column[k][i] = core[i][k];
  }
#if G7221_SSE2
  CoreWeights weights;
  PrepareCoreWeights(core, weights);
#endif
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
      TD_DEBUG_ASSERT(CoreSumsStayInside(x, column));
#if G7221_SSE2
      FastCoreSse2(x, out + base, weights);
      continue;
#endif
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

#if G7221_SSE2
// Four rotation pairs at once: the data as (low, high) pairs against
// weights (c, -s | c, s) for the lower outputs and (s, c | s, -c) for the
// upper ones, each a single exact multiply-add.
template <int kExtraShift>
void RotateStageSse2(const i16* in, i16* out, int length, int span, RotationTable rot) {
  constexpr int shift = 15 - kExtraShift;
  const int half = span / 2;
  const __m128i lowSign = _mm_set_epi16(0, 0, -1, 0, 0, 0, -1, 0);
  const __m128i highSign = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  const __m128i rounding = _mm_set1_epi32(1 << (shift - 1));
  for (int base = 0; base < length; base += span) {
    const i16* lo_in = in + base;
    const i16* hi_in = in + base + half;
    i16* lo = out + base;
    i16* hi = out + base + span - 1;
    for (int p = 0; p < half; p += 4) {
      const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rot[p]));
      const __m128i wLow = _mm_sub_epi16(_mm_xor_si128(r, lowSign), lowSign);
      const __m128i swapped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(r, 0xB1), 0xB1);
      const __m128i wHigh = _mm_sub_epi16(_mm_xor_si128(swapped, highSign), highSign);
      const __m128i data =
          _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lo_in + p)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(hi_in + p)));
      __m128i vLow = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(data, wLow), rounding), shift);
      __m128i vHigh = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(data, wHigh), rounding), shift);
      vLow = _mm_packs_epi32(vLow, vLow);
      vHigh = _mm_shufflelo_epi16(_mm_packs_epi32(vHigh, vHigh), 0x1B);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(lo + p), vLow);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(hi - p - 3), vHigh);
    }
  }
}
#endif

// The exact rotation sums hold while no table value is -32768.
[[maybe_unused]] bool RotationsAvoidTheFloor(RotationTable rot, int pairs) {
  for (int p = 0; p < pairs; ++p)
    if (rot[p][0] == -32768 || rot[p][1] == -32768) return false;
  return true;
}

template <int kExtraShift>
void RotateStage(const i16* in, i16* out, int length, int span, RotationTable rot) {
  const int half = span / 2;
  TD_DEBUG_ASSERT(RotationsAvoidTheFloor(rot, half));
#if G7221_SSE2
  if (half % 4 == 0) {
    RotateStageSse2<kExtraShift>(in, out, length, span, rot);
    return;
  }
#endif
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
