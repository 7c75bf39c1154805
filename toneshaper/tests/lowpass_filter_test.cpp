// Every filter kernel against the sum as written: bit for bit.
#include <gtest/gtest.h>

#include <vector>

#include "lowpass_filter.h"
#include "lowpass_tables.h"

namespace toneshaper {
namespace {

TEST(LowpassKernels, GiveTheBitsOfThePlainSumInTapOrder) {
  // Full-scale noise, so that every product and partial sum is rounded.
  constexpr std::size_t kHistory = kLowpassTaps - 1, kBlock = 576;
  std::vector<double> buf(kHistory + kBlock);
  std::uint32_t seed = 2024;
  for (auto& v : buf) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<double>(static_cast<std::int16_t>(seed >> 16));
  }
  const double* x = buf.data() + kHistory;
  for (const auto& kernel : LowpassKernels()) {
    if (!kernel.usable) continue;
    SCOPED_TRACE(kernel.name);
    for (const auto& table : kLowpassTables) {
      SCOPED_TRACE(table.rate);
      for (std::size_t m : {1u, 31u, 33u, 100u, 575u, 576u}) {
        std::vector<double> sums(kBlock, -1.0);
        kernel.fn(x, table.h.data(), m, sums.data());
        for (std::size_t n = 0; n < m; ++n) {
          double want = 0.0;
          for (std::size_t k = 0; k < kLowpassTaps; ++k) want += (x + n)[-static_cast<std::ptrdiff_t>(k)] * table.h[k];
          ASSERT_EQ(sums[n], want) << "m " << m << ", n " << n;
        }
      }
    }
  }
}

}  // namespace
}  // namespace toneshaper
