// Scale factors and matrixing coefficients, computed on first use from
// their formulas.
#pragma once

#include <array>
#include <cstdint>

namespace quarn {

// SF[i]: half the standard's scale factor, in 32768ths.
const std::array<std::int16_t, 64>& ScaleFactors();

// Even/odd matrixing coefficients, 32768 x cos(n (2k+1) pi / 64).
using Matrix16 = std::array<std::array<std::int16_t, 16>, 16>;
const Matrix16& MatrixEven();
const Matrix16& MatrixOdd();

}  // namespace quarn
