// The transform splits N points into N/10 ten-point cores by log2(N/10)
// sum/difference stages, runs a 10x10 matrix on each core, and then
// recombines them with the same number of rotation stages.
#include "dct4.h"

#include "fixed_point.h"
#include "tables.h"

namespace g7221 {
namespace {

using namespace fx;
namespace tb = tables;

constexpr int kCore = tb::kCoreSize;

using RotationTable = const std::int16_t (*)[2];

const RotationTable kAnalysisRotations[] = {tb::a_cos_msin_2,  tb::a_cos_msin_4,
                                            tb::a_cos_msin_8,  tb::a_cos_msin_16,
                                            tb::a_cos_msin_32, tb::a_cos_msin_64};
const RotationTable kSynthesisRotations[] = {tb::s_cos_msin_2,  tb::s_cos_msin_4,
                                             tb::s_cos_msin_8,  tb::s_cos_msin_16,
                                             tb::s_cos_msin_32, tb::s_cos_msin_64};

int StagesFor(int length) {
  return (length == tb::kDctLength ? tb::kDctLengthLog : tb::kMaxDctLengthLog) - 1;
}

// One sum/difference stage: each block of `span` values is folded so that
// sums fill its lower half in order and differences its upper half reversed.
template <typename Butterfly>
void SplitStage(const i16* in, i16* out, int length, int span, Butterfly bf) {
  for (int base = 0; base < length; base += span) {
    i16* lo = out + base;
    i16* hi = out + base + span;
    for (int k = 0; k < span / 2; ++k) {
      bf(in[0], in[1], lo, hi);
      in += 2;
    }
  }
}

// Largest |input| for which no partial sum of a core can saturate.
int SafeCorePeak(const std::int16_t (*core)[kCore]) {
  i32 widest = 1;
  for (int k = 0; k < kCore; ++k) {
    i32 sum = 0;
    for (int i = 0; i < kCore; ++i) sum += core[i][k] < 0 ? -core[i][k] : core[i][k];
    if (sum > widest) widest = sum;
  }
  return static_cast<int>(INT32_MAX / (2 * i64{widest}));
}

void Cores(const i16* in, i16* out, int length, const std::int16_t (*core)[kCore]) {
  const int safePeak = SafeCorePeak(core);
  for (int base = 0; base < length; base += kCore) {
    const i16* x = in + base;
    int peak = 0;
    for (int i = 0; i < kCore; ++i) {
      const int a = x[i] < 0 ? -x[i] : x[i];
      if (a > peak) peak = a;
    }
    if (peak <= safePeak) {
      // No saturation possible: plain sums, rounded as the saturating form.
      i32 acc[kCore] = {};
      for (int i = 0; i < kCore; ++i) {
        const i32 xi = x[i];
        for (int k = 0; k < kCore; ++k) acc[k] += xi * core[i][k];
      }
      for (int k = 0; k < kCore; ++k) out[base + k] = Sat16((acc[k] + 0x4000) >> 15);
      continue;
    }
    for (int k = 0; k < kCore; ++k) {
      i32 sum = 0;
      for (int i = 0; i < kCore; ++i) sum = LMac(sum, x[i], core[i][k]);
      out[base + k] = Round(sum);
    }
  }
}

// One rotation stage. Each output is a two-term product sum; with no
// -32768 in the tables it equals the saturating form evaluated exactly and
// rounded once: Round(2r) on the analysis side, Round(4r) on the synthesis
// side (kExtraShift = 1).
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
    i16* hi = out + base + span;
    for (int p = 0; p < half; p += 2) {
      const i32 c0 = rot[p][0], s0 = rot[p][1], c1 = rot[p + 1][0], s1 = rot[p + 1][1];
      const i32 le = lo_in[p], lodd = lo_in[p + 1], he = hi_in[p], hodd = hi_in[p + 1];
      *lo++ = RoundProducts<kExtraShift>(c0 * le - s0 * he);
      *--hi = RoundProducts<kExtraShift>(s0 * le + c0 * he);
      *lo++ = RoundProducts<kExtraShift>(c1 * lodd + s1 * hodd);
      *--hi = RoundProducts<kExtraShift>(s1 * lodd - c1 * hodd);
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
    for (int i = 0; i < length; ++i) in[i] = Add(in[i], tb::anal_bias[i]);
  }
  auto halve = [](i16 a, i16 b, i16*& lo, i16*& hi) {
    *lo++ = static_cast<i16>((i32{a} + b) >> 1);
    *--hi = static_cast<i16>((i32{a} - b) >> 1);
  };
  const i16* src = in;
  i16* dst = bufA;
  for (int s = 0; s < stages; ++s) {
    SplitStage(src, dst, length, length >> s, halve);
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
  const std::int16_t* dither = length == tb::kDctLength ? tb::dither : tb::max_dither;
  const i16* src = in;
  i16* dst = bufA;
  for (int s = 0; s < stages; ++s) {
    if (s == 0) {
      // The first stage spreads a small dither over the frame to cancel bias.
      int d = 0;
      auto dithered = [&](i16 a, i16 b, i16*& lo, i16*& hi) {
        *lo++ = ExtractL(LShr(LAdd(Add(a, dither[d]), b), 1));
        *--hi = ExtractL(LShr(LAdd(Add(a, dither[d + 1]), -i32{b}), 1));
        d += 2;
      };
      SplitStage(src, dst, length, length, dithered);
    } else {
      auto plain = [](i16 a, i16 b, i16*& lo, i16*& hi) {
        *lo++ = Add(a, b);
        *--hi = Add(a, Negate(b));
      };
      SplitStage(src, dst, length, length >> s, plain);
    }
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
