/*
 * Turns 32 input values into 32 output samples, using the last 16 matrixed blocks of the channel.
 * SynthesizeBlock runs Matrix, steps the newest slot back by one, stores the block twice in the
 * ring and then lets Window sum over the history, so the store has to come before Window. The
 * coefficient tables are re-laid once to suit the loops. Matrix and Window exist as an SSE2 pair
 * and a plain pair with the same scaling, wrapping and saturation. The caller owns the history and
 * has to clear it before the first block.
 */
#include "synthesis.h"

#include <cstring>

#include "coefficients.h"
#include "window_table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn {

namespace {

// The window re-laid for the loop below: per output sample 8 pairs
// (newest-parity coefficient, other-parity coefficient) for n = 0..7;
// sample 16 holds its 8 odd-block coefficients.
struct WindowLayout {
  alignas(16) std::int16_t pairs[32][16];
  // Which history column each sample reads in the newest-parity (a) and
  // the other-parity (b) half.
  std::uint8_t colA[32];
  std::uint8_t colB[32];
};

// Reads kWindow in sequence: 16 values for sample 0, 16 each for samples 1 to 15, 8 for sample 16
// and 16 each for 17 to 31, 504 in all. Samples j and 32 - j read the same two columns with their
// own coefficients: 5 and 27 both use column 5 in the a half and column 27 in the b half.
WindowLayout MakeLayout() {
  WindowLayout l{};
  const std::int16_t* w = kWindow;
  for (int n = 0; n < 8; ++n) {
    l.pairs[0][2 * n] = w[2 * n];
    // Both halves of sample 0 read column 0; the minus sign of the other-parity half is carried in
    // the coefficient.
    l.pairs[0][2 * n + 1] = static_cast<std::int16_t>(-w[2 * n + 1]);
  }
  l.colA[0] = l.colB[0] = 0;
  w += 16;
  for (int j = 1; j < 16; ++j, w += 16) {
    std::memcpy(l.pairs[j], w, sizeof l.pairs[j]);
    l.colA[j] = static_cast<std::uint8_t>(j);
    l.colB[j] = static_cast<std::uint8_t>(32 - j);
  }
  std::memcpy(l.pairs[16], w, 8 * sizeof(std::int16_t));
  l.colA[16] = l.colB[16] = 16;
  w += 8;
  for (int j = 17; j < 32; ++j, w += 16) {
    std::memcpy(l.pairs[j], w, sizeof l.pairs[j]);
    l.colA[j] = static_cast<std::uint8_t>(32 - j);
    l.colB[j] = static_cast<std::uint8_t>(j);
  }
  return l;
}

const WindowLayout kLayout = MakeLayout();

// Matrixing rows as (low 8, high 8) halves: even rows then odd rows.
struct MatrixLayout {
  alignas(16) std::int16_t even[16][16];
  alignas(16) std::int16_t odd[16][16];
};

MatrixLayout MakeMatrixLayout() {
  MatrixLayout m{};
  for (int j = 0; j < 16; ++j)
    for (int k = 0; k < 16; ++k) {
      m.even[j][k] = MatrixEven()[j][k];
      m.odd[j][k] = MatrixOdd()[j][k];
    }
  return m;
}

const MatrixLayout& Matrices() {
  static const MatrixLayout m = MakeMatrixLayout();
  return m;
}

inline std::int16_t Sat16(std::int32_t v) {
  return static_cast<std::int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// Sums of 32-bit products wrap like the accumulator they model.
inline std::int32_t Wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }

#if defined(__SSE2__)

// Horizontal sums of four vectors: lane i of the result is the sum of r_i.
inline __m128i Sum4(__m128i r0, __m128i r1, __m128i r2, __m128i r3) {
  __m128i t0 = _mm_add_epi32(_mm_unpacklo_epi32(r0, r1), _mm_unpackhi_epi32(r0, r1));
  __m128i t1 = _mm_add_epi32(_mm_unpacklo_epi32(r2, r3), _mm_unpackhi_epi32(r2, r3));
  return _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
}

inline __m128i Reverse8(__m128i v) {
  v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
  v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
}

// Leaves four partial sums of the 16 products of row j; Sum4 finishes four rows at a time. The
// aligned loads depend on the alignas of the tables.
inline __m128i Row(const std::int16_t (*rows)[16], int j, __m128i lo, __m128i hi) {
  const auto* p = reinterpret_cast<const __m128i*>(rows[j]);
  return _mm_add_epi32(_mm_madd_epi16(lo, _mm_load_si128(p)), _mm_madd_epi16(hi, _mm_load_si128(p + 1)));
}

// Folds x around its middle so that each output needs 16 products instead of 32: even outputs use
// the sums x[k] + x[31 - k], odd outputs the differences.
void Matrix(const std::int16_t x[32], std::int16_t y[32]) {
  const MatrixLayout& kMatrix = Matrices();
  const auto* px = reinterpret_cast<const __m128i*>(x);
  __m128i x0 = _mm_loadu_si128(px), x1 = _mm_loadu_si128(px + 1);
  __m128i r2 = Reverse8(_mm_loadu_si128(px + 3));  // x[31..24]
  __m128i r3 = Reverse8(_mm_loadu_si128(px + 2));  // x[23..16]
  // These 16-bit sums wrap, as the casts in the plain version do: 30000 + 10000 becomes -25536.
  __m128i aLo = _mm_add_epi16(x0, r2), aHi = _mm_add_epi16(x1, r3);
  __m128i bLo = _mm_sub_epi16(x0, r2), bHi = _mm_sub_epi16(x1, r3);
  __m128i e[4], o[4];
  for (int g = 0; g < 4; ++g) {
    int j = 4 * g;
    e[g] = _mm_srai_epi32(Sum4(Row(kMatrix.even, j, aLo, aHi), Row(kMatrix.even, j + 1, aLo, aHi),
                               Row(kMatrix.even, j + 2, aLo, aHi), Row(kMatrix.even, j + 3, aLo, aHi)),
                          15);
    o[g] = _mm_srai_epi32(Sum4(Row(kMatrix.odd, j, bLo, bHi), Row(kMatrix.odd, j + 1, bLo, bHi),
                               Row(kMatrix.odd, j + 2, bLo, bHi), Row(kMatrix.odd, j + 3, bLo, bHi)),
                          15);
  }
  __m128i evenLo = _mm_packs_epi32(e[0], e[1]), evenHi = _mm_packs_epi32(e[2], e[3]);
  __m128i oddLo = _mm_packs_epi32(o[0], o[1]), oddHi = _mm_packs_epi32(o[2], o[3]);
  auto* py = reinterpret_cast<__m128i*>(y);
  _mm_storeu_si128(py, _mm_unpacklo_epi16(evenLo, oddLo));
  _mm_storeu_si128(py + 1, _mm_unpackhi_epi16(evenLo, oddLo));
  _mm_storeu_si128(py + 2, _mm_unpacklo_epi16(evenHi, oddHi));
  _mm_storeu_si128(py + 3, _mm_unpackhi_epi16(evenHi, oddHi));
}

inline __m128i WindowSample(const SynthesisHistory& h, int pa, int a0, int pb, int b0, int j) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h.ring[pa][kLayout.colA[j]][a0]));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h.ring[pb][kLayout.colB[j]][b0]));
  const auto* c = reinterpret_cast<const __m128i*>(kLayout.pairs[j]);
  return _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), _mm_load_si128(c)),
                       _mm_madd_epi16(_mm_unpackhi_epi16(a, b), _mm_load_si128(c + 1)));
}

// Half a covers block ages 0, 2 .. 14 and half b ages 1, 3 .. 15. With newest = 15, a starts at
// index 7 of parity 1 and b wraps to index 0 of parity 0. A start is at most 7, so the eight
// values end at index 14 or earlier.
void Window(const SynthesisHistory& h, std::int16_t out[32]) {
  const int s = h.newest;
  const int pa = s & 1, a0 = s >> 1;
  const int pb = (s + 1) & 1, b0 = ((s + 1) & 15) >> 1;
  __m128i sums[8];
  for (int g = 0; g < 8; ++g) {
    int j = 4 * g;
    __m128i r[4];
    for (int t = 0; t < 4; ++t) {
      // Sample 16 has coefficients only for the other-parity half, stored as eight plain values,
      // not pairs.
      if (j + t == 16) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h.ring[pb][16][b0]));
        r[t] = _mm_madd_epi16(b, _mm_load_si128(reinterpret_cast<const __m128i*>(kLayout.pairs[16])));
      } else {
        r[t] = WindowSample(h, pa, a0, pb, b0, j + t);
      }
    }
    sums[g] = _mm_srai_epi32(Sum4(r[0], r[1], r[2], r[3]), 13);
  }
  auto* po = reinterpret_cast<__m128i*>(out);
  for (int q = 0; q < 4; ++q) _mm_storeu_si128(po + q, _mm_packs_epi32(sums[2 * q], sums[2 * q + 1]));
}

#else

void Matrix(const std::int16_t x[32], std::int16_t y[32]) {
  const MatrixLayout& kMatrix = Matrices();
  std::int16_t a[16], b[16];
  for (int k = 0; k < 16; ++k) {
    a[k] = static_cast<std::int16_t>(x[k] + x[31 - k]);
    b[k] = static_cast<std::int16_t>(x[k] - x[31 - k]);
  }
  for (int j = 0; j < 16; ++j) {
    std::uint32_t se = 0, so = 0;
    for (int k = 0; k < 16; ++k) {
      // The product of two 16-bit values fits an int; the sum may not, so it is kept unsigned,
      // where wrapping is defined.
      se += static_cast<std::uint32_t>(a[k] * kMatrix.even[j][k]);
      so += static_cast<std::uint32_t>(b[k] * kMatrix.odd[j][k]);
    }
    y[2 * j] = Sat16(Wrap(se) >> 15);
    y[2 * j + 1] = Sat16(Wrap(so) >> 15);
  }
}

void Window(const SynthesisHistory& h, std::int16_t out[32]) {
  const int s = h.newest;
  const int pa = s & 1, a0 = s >> 1;
  const int pb = (s + 1) & 1, b0 = ((s + 1) & 15) >> 1;
  for (int j = 0; j < 32; ++j) {
    std::uint32_t sum = 0;
    const std::int16_t* c = kLayout.pairs[j];
    const std::int16_t* va = h.ring[pa][kLayout.colA[j]] + a0;
    const std::int16_t* vb = h.ring[pb][kLayout.colB[j]] + b0;
    if (j == 16) {
      for (int n = 0; n < 8; ++n) sum += static_cast<std::uint32_t>(vb[n] * c[n]);
    } else {
      for (int n = 0; n < 8; ++n)
        sum += static_cast<std::uint32_t>(va[n] * c[2 * n]) + static_cast<std::uint32_t>(vb[n] * c[2 * n + 1]);
    }
    out[j] = Sat16(Wrap(sum) >> 13);
  }
}

#endif

}  // namespace

void SynthesisHistory::Clear() {
  std::memset(ring, 0, sizeof ring);
  newest = 0;
}

void SynthesizeBlock(SynthesisHistory& h, const std::int16_t x[32], std::int16_t out[32]) {
  alignas(16) std::int16_t y[32];
  Matrix(x, y);
  // Stepping back by one modulo 16 puts the new block in the slot of the oldest; after Clear the
  // first block lands in slot 15.
  h.newest = (h.newest + 15) & 15;
  const int parity = h.newest & 1, q = h.newest >> 1;
  for (int i = 0; i < 32; ++i) {
    h.ring[parity][i][q] = y[i];
    // The second copy lets Window read eight slots in a row from any start without wrapping.
    h.ring[parity][i][q + 8] = y[i];
  }
  Window(h, out);
}

}  // namespace quarn
