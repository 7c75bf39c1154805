// The downsampler's 101-tap sums, computed several outputs at a time.
#pragma once

#include <cstddef>
#include <span>

namespace toneshaper {

// Outputs are made in whole groups; every group size divides this.
inline constexpr std::size_t kLowpassGroupMultiple = 32;

// sums[n] = the sum over k = 0..100 of x[n - k] * h[k], for n = 0..m-1
// rounded up to a whole group (x[-100..] must be readable that far). Each sum
// runs over k in order with one rounded product and one rounded addition
// per tap, so every kernel gives the same bits as a plain loop.
using LowpassKernelFn = void (*)(const double* x, const double* h, std::size_t m, double* sums);

struct LowpassKernel {
  const char* name;
  LowpassKernelFn fn;
  bool usable;  // on this processor
};

// Every kernel built in, the plain one first.
std::span<const LowpassKernel> LowpassKernels();
// The fastest usable one.
LowpassKernelFn BestLowpassKernel();

}  // namespace toneshaper
