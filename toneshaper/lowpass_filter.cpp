/*
 * Computes the low-pass sums for a group of neighbouring outputs at once, in a portable kernel and
 * two x86 ones. They share one scheme: the outer loop takes a group of outputs, and the inner loop
 * walks the taps in order, adding one tap's products to every output of the group. Only the group
 * width differs, so each output sees the same additions in the same order. The kernels sit in one
 * table, from which BestLowpassKernel picks once per process.
 */
#include "lowpass_filter.h"

#include <algorithm>
#include <array>

#include "lowpass_tables.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TONESHAPER_X86 1
#endif

namespace toneshaper {
namespace {

// No kernel may use fused multiply-add: it would round differently.

void SumsPlain(const double* x, const double* h, std::size_t m, double* sums) {
  constexpr std::size_t kLanes = 8;
  static_assert(kLowpassGroupMultiple % kLanes == 0);
  // n moves by whole groups, so the last one may pass m: m = 33 writes 40 sums here but 64 in the
  // AVX kernel. Callers must size x and sums for a multiple of 32.
  for (std::size_t n = 0; n < m; n += kLanes) {
    double s[kLanes] = {};
    for (std::size_t k = 0; k < kLowpassTaps; ++k) {
      // xk[j] is x[n + j - k], the sample k steps before output n + j. With n = 0 and k = 100 the
      // reads begin at x[-100].
      const double* xk = x + n - k;
      for (std::size_t j = 0; j < kLanes; ++j) s[j] += xk[j] * h[k];
    }
    std::copy(s, s + kLanes, sums + n);
  }
}

#ifdef TONESHAPER_X86
// Eight accumulators in flight hide the latency of the additions; they are
// named one by one so that they stay in registers.
void SumsSse2(const double* x, const double* h, std::size_t m, double* sums) {
  constexpr std::size_t kLanes = 16;
  static_assert(kLowpassGroupMultiple % kLanes == 0);
  for (std::size_t n = 0; n < m; n += kLanes) {
    __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
    for (std::size_t k = 0; k < kLowpassTaps; ++k) {
      const __m128d hk = _mm_set1_pd(h[k]);
      // The window slides by one double per tap, so it cannot stay aligned; hence the unaligned
      // loads.
      const double* xk = x + n - k;
      s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_loadu_pd(xk + 0), hk));
      s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_loadu_pd(xk + 2), hk));
      s2 = _mm_add_pd(s2, _mm_mul_pd(_mm_loadu_pd(xk + 4), hk));
      s3 = _mm_add_pd(s3, _mm_mul_pd(_mm_loadu_pd(xk + 6), hk));
      s4 = _mm_add_pd(s4, _mm_mul_pd(_mm_loadu_pd(xk + 8), hk));
      s5 = _mm_add_pd(s5, _mm_mul_pd(_mm_loadu_pd(xk + 10), hk));
      s6 = _mm_add_pd(s6, _mm_mul_pd(_mm_loadu_pd(xk + 12), hk));
      s7 = _mm_add_pd(s7, _mm_mul_pd(_mm_loadu_pd(xk + 14), hk));
    }
    double* out = sums + n;
    _mm_storeu_pd(out + 0, s0);
    _mm_storeu_pd(out + 2, s1);
    _mm_storeu_pd(out + 4, s2);
    _mm_storeu_pd(out + 6, s3);
    _mm_storeu_pd(out + 8, s4);
    _mm_storeu_pd(out + 10, s5);
    _mm_storeu_pd(out + 12, s6);
    _mm_storeu_pd(out + 14, s7);
  }
}

// The target attribute allows AVX instructions in this function alone, so the rest of the file
// still runs on processors without them. Call it only where HasAvx() is true.
__attribute__((target("avx"))) void SumsAvx(const double* x, const double* h, std::size_t m, double* sums) {
  constexpr std::size_t kLanes = 32;
  static_assert(kLowpassGroupMultiple % kLanes == 0);
  for (std::size_t n = 0; n < m; n += kLanes) {
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
    for (std::size_t k = 0; k < kLowpassTaps; ++k) {
      const __m256d hk = _mm256_broadcast_sd(h + k);
      const double* xk = x + n - k;
      s0 = _mm256_add_pd(s0, _mm256_mul_pd(_mm256_loadu_pd(xk + 0), hk));
      s1 = _mm256_add_pd(s1, _mm256_mul_pd(_mm256_loadu_pd(xk + 4), hk));
      s2 = _mm256_add_pd(s2, _mm256_mul_pd(_mm256_loadu_pd(xk + 8), hk));
      s3 = _mm256_add_pd(s3, _mm256_mul_pd(_mm256_loadu_pd(xk + 12), hk));
      s4 = _mm256_add_pd(s4, _mm256_mul_pd(_mm256_loadu_pd(xk + 16), hk));
      s5 = _mm256_add_pd(s5, _mm256_mul_pd(_mm256_loadu_pd(xk + 20), hk));
      s6 = _mm256_add_pd(s6, _mm256_mul_pd(_mm256_loadu_pd(xk + 24), hk));
      s7 = _mm256_add_pd(s7, _mm256_mul_pd(_mm256_loadu_pd(xk + 28), hk));
    }
    double* out = sums + n;
    _mm256_storeu_pd(out + 0, s0);
    _mm256_storeu_pd(out + 4, s1);
    _mm256_storeu_pd(out + 8, s2);
    _mm256_storeu_pd(out + 12, s3);
    _mm256_storeu_pd(out + 16, s4);
    _mm256_storeu_pd(out + 20, s5);
    _mm256_storeu_pd(out + 24, s6);
    _mm256_storeu_pd(out + 28, s7);
  }
}

bool HasAvx() {
  // kKernels calls this during static initialisation, so the processor data is set up here first.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}
#endif

const auto kKernels = [] {
#ifdef TONESHAPER_X86
  // Order matters: BestLowpassKernel takes the last usable entry, so a faster kernel belongs
  // further down.
  return std::array<LowpassKernel, 3>{{{"plain", SumsPlain, true}, {"sse2", SumsSse2, true}, {"avx", SumsAvx, HasAvx()}}};
#else
  return std::array<LowpassKernel, 1>{{{"plain", SumsPlain, true}}};
#endif
}();

}  // namespace

// The view covers unusable kernels too; check usable before calling fn.
std::span<const LowpassKernel> LowpassKernels() { return kKernels; }

LowpassKernelFn BestLowpassKernel() {
  static const LowpassKernelFn best = [] {
    // The plain kernel is the fallback. Without AVX on x86, the loop ends on sse2.
    LowpassKernelFn fn = kKernels[0].fn;
    for (const auto& k : kKernels)
      if (k.usable) fn = k.fn;
    return fn;
  }();
  return best;
}

}  // namespace toneshaper
