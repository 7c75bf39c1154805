// The synthesis filter bank with 256-bit integer vectors. Built with AVX2
// code generation for this file only; used when the processor has it.
#include "synthesis.h"

#if defined(QUARN_HAVE_AVX2)

#include <immintrin.h>

#include <cstring>

#include "coefficients.h"
#include "window_table.h"

namespace quarn {

namespace {

// Window coefficients as (even-age, odd-age) pairs in the order the
// 256-bit unpacks leave the samples: per block pair n and half h, first
// samples 16h + 0..3 and 16h + 8..11, then 16h + 4..7 and 16h + 12..15.
struct Avx2Window {
  alignas(32) std::int16_t c[8][2][2][16];
};

// Even-age coefficient cE[n][j] and odd-age cO[n][j] of output sample j,
// for the rows X (even age) and Y (odd age) described at SynthesizeBlockAvx2.
void SampleCoefficients(int n, int j, std::int16_t& ce, std::int16_t& co) {
  const std::int16_t* w = kWindow;
  if (j == 0) {
    ce = w[2 * n];
    co = static_cast<std::int16_t>(-w[2 * n + 1]);
  } else if (j < 16) {
    ce = w[16 + (j - 1) * 16 + 2 * n];
    co = w[16 + (j - 1) * 16 + 2 * n + 1];
  } else if (j == 16) {
    ce = 0;
    co = w[256 + n];
  } else {
    ce = w[264 + (j - 17) * 16 + 2 * n];
    co = w[264 + (j - 17) * 16 + 2 * n + 1];
  }
}

Avx2Window MakeWindow() {
  Avx2Window t{};
  for (int n = 0; n < 8; ++n)
    for (int h = 0; h < 2; ++h)
      for (int part = 0; part < 2; ++part)
        for (int k = 0; k < 8; ++k) {
          // part 0 (unpacklo): lane 0 samples 0..3, lane 1 samples 8..11;
          // part 1 (unpackhi): 4..7 and 12..15.
          const int j = 16 * h + (k < 4 ? k : 4 + k) + 4 * part;
          SampleCoefficients(n, j, t.c[n][h][part][2 * k], t.c[n][h][part][2 * k + 1]);
        }
  return t;
}

const Avx2Window& Window() {
  static const Avx2Window w = MakeWindow();
  return w;
}

struct Avx2Matrix {
  alignas(32) std::int16_t even[16][16];
  alignas(32) std::int16_t odd[16][16];
};

const Avx2Matrix& Matrix() {
  static const Avx2Matrix m = [] {
    Avx2Matrix t{};
    for (int j = 0; j < 16; ++j)
      for (int k = 0; k < 16; ++k) {
        t.even[j][k] = MatrixEven()[j][k];
        t.odd[j][k] = MatrixOdd()[j][k];
      }
    return t;
  }();
  return m;
}

// Lane-wise sums of four vectors: in each 128-bit lane, element i is the
// sum of that lane of r_i.
inline __m256i Sum4(__m256i r0, __m256i r1, __m256i r2, __m256i r3) {
  __m256i t0 = _mm256_add_epi32(_mm256_unpacklo_epi32(r0, r1), _mm256_unpackhi_epi32(r0, r1));
  __m256i t1 = _mm256_add_epi32(_mm256_unpacklo_epi32(r2, r3), _mm256_unpackhi_epi32(r2, r3));
  return _mm256_add_epi32(_mm256_unpacklo_epi64(t0, t1), _mm256_unpackhi_epi64(t0, t1));
}

// Eight 32-bit results y_j = sum of all 16 products of row j, rows j0..j0+7.
inline __m256i Rows8(const std::int16_t (*rows)[16], int j0, __m256i v) {
  __m256i p[8];
  for (int i = 0; i < 8; ++i)
    p[i] = _mm256_madd_epi16(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(rows[j0 + i])));
  __m256i s0 = Sum4(p[0], p[1], p[2], p[3]);
  __m256i s1 = Sum4(p[4], p[5], p[6], p[7]);
  return _mm256_add_epi32(_mm256_permute2x128_si256(s0, s1, 0x20), _mm256_permute2x128_si256(s0, s1, 0x31));
}

inline __m128i Reverse8(__m128i v) {
  return _mm_shuffle_epi8(v, _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
}

}  // namespace

// History rows: for each block its X row (H[j] for j <= 16, H[32 - j]
// above) and its Y row (H[0], then H[32 - j] for j < 16, H[j] from 16 on).
// Output sample j is then the sum over n of X[2n][j] cE[n][j] +
// Y[2n + 1][j] cO[n][j], all 32 samples side by side.
void SynthesizeBlockAvx2(SynthesisHistory& h, const std::int16_t x[32], std::int16_t out[32]) {
  const Avx2Matrix& m = Matrix();
  const __m128i* px = reinterpret_cast<const __m128i*>(x);
  __m128i x0 = _mm_loadu_si128(px), x1 = _mm_loadu_si128(px + 1);
  __m128i r2 = Reverse8(_mm_loadu_si128(px + 3)), r3 = Reverse8(_mm_loadu_si128(px + 2));
  __m256i a = _mm256_set_m128i(_mm_add_epi16(x1, r3), _mm_add_epi16(x0, r2));
  __m256i b = _mm256_set_m128i(_mm_sub_epi16(x1, r3), _mm_sub_epi16(x0, r2));
  __m256i e0 = _mm256_srai_epi32(Rows8(m.even, 0, a), 15), e1 = _mm256_srai_epi32(Rows8(m.even, 8, a), 15);
  __m256i o0 = _mm256_srai_epi32(Rows8(m.odd, 0, b), 15), o1 = _mm256_srai_epi32(Rows8(m.odd, 8, b), 15);
  // packs works per lane: reorder to (y even 0..7 | 8..15) before interleaving.
  __m256i ev = _mm256_permute4x64_epi64(_mm256_packs_epi32(e0, e1), 0xD8);
  __m256i od = _mm256_permute4x64_epi64(_mm256_packs_epi32(o0, o1), 0xD8);
  // unpack works per lane: y0..7 and y16..23 in lo, y8..15 and y24..31 in hi.
  __m256i lo = _mm256_unpacklo_epi16(ev, od), hi = _mm256_unpackhi_epi16(ev, od);
  const __m128i v0 = _mm256_castsi256_si128(lo), v1 = _mm256_castsi256_si128(hi);
  const __m128i v2 = _mm256_extracti128_si256(lo, 1), v3 = _mm256_extracti128_si256(hi, 1);

  // The rows are built in registers: reloading parts of a fresh store
  // would stall on store forwarding.
  h.newestRow = (h.newestRow + 15) & 15;
  __m128i* pr = reinterpret_cast<__m128i*>(h.rows[h.newestRow]);
  _mm_store_si128(pr, v0);
  _mm_store_si128(pr + 1, v1);
  _mm_store_si128(pr + 2, Reverse8(_mm_alignr_epi8(v2, v1, 2)));  // y16, y15 .. y9
  _mm_store_si128(pr + 3, Reverse8(_mm_alignr_epi8(v1, v0, 2)));  // y8 .. y1
  _mm_store_si128(pr + 4, _mm_blend_epi16(_mm_slli_si128(Reverse8(v3), 2), v0, 1));  // y0, y31 .. y25
  _mm_store_si128(pr + 5, Reverse8(_mm_alignr_epi8(v3, v2, 2)));  // y24 .. y17
  _mm_store_si128(pr + 6, v2);
  _mm_store_si128(pr + 7, v3);

  const Avx2Window& w = Window();
  __m256i acc[2][2] = {{_mm256_setzero_si256(), _mm256_setzero_si256()},
                       {_mm256_setzero_si256(), _mm256_setzero_si256()}};
  for (int n = 0; n < 8; ++n) {
    const std::int16_t* xe = h.rows[(h.newestRow + 2 * n) & 15];
    const std::int16_t* yo = h.rows[(h.newestRow + 2 * n + 1) & 15] + 32;
    for (int half = 0; half < 2; ++half) {
      __m256i vx = _mm256_load_si256(reinterpret_cast<const __m256i*>(xe + 16 * half));
      __m256i vy = _mm256_load_si256(reinterpret_cast<const __m256i*>(yo + 16 * half));
      __m256i cl = _mm256_load_si256(reinterpret_cast<const __m256i*>(w.c[n][half][0]));
      __m256i ch = _mm256_load_si256(reinterpret_cast<const __m256i*>(w.c[n][half][1]));
      acc[half][0] = _mm256_add_epi32(acc[half][0], _mm256_madd_epi16(_mm256_unpacklo_epi16(vx, vy), cl));
      acc[half][1] = _mm256_add_epi32(acc[half][1], _mm256_madd_epi16(_mm256_unpackhi_epi16(vx, vy), ch));
    }
  }
  for (int half = 0; half < 2; ++half) {
    __m256i s = _mm256_packs_epi32(_mm256_srai_epi32(acc[half][0], 13), _mm256_srai_epi32(acc[half][1], 13));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * half), s);
  }
}

}  // namespace quarn

#endif
