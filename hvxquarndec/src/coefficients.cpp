/*
 * Builds the scale factor table and the two cosine matrices as rounded 16-bit integers; each is
 * built once in a function-local static and later handed out by reference.
 */
#include "coefficients.h"

#include <cmath>

namespace quarn {

namespace {

// Limits as well as rounds: 32768.0, the scale factor at i = 0, does not fit and becomes 32767.
std::int16_t Limit16(double v) {
  long r = std::lround(v);
  if (r > 32767) r = 32767;
  if (r < -32768) r = -32768;
  return static_cast<std::int16_t>(r);
}

std::array<std::int16_t, 64> MakeScaleFactors() {
  std::array<std::int16_t, 64> sf{};
  for (int i = 0; i < 63; ++i) sf[i] = Limit16(32768.0 * std::pow(2.0, -i / 3.0));
  // The formula gives 812.75, so rounding alone would store 813 here.
  sf[16] = 814;
  sf[63] = 0;
  return sf;
}

Matrix16 MakeMatrix(bool odd) {
  const double pi = std::acos(-1.0);
  Matrix16 m{};
  for (int j = 0; j < 16; ++j) {
    int n = j < 8 ? (odd ? 17 : 16) + 2 * j : (odd ? 79 : 80) - 2 * j;
    for (int k = 0; k < 16; ++k) m[j][k] = Limit16(32768.0 * std::cos(n * (2 * k + 1) * pi / 64.0));
  }
  return m;
}

}  // namespace

const std::array<std::int16_t, 64>& ScaleFactors() {
  static const std::array<std::int16_t, 64> sf = MakeScaleFactors();
  return sf;
}

const Matrix16& MatrixEven() {
  static const Matrix16 m = MakeMatrix(false);
  return m;
}

const Matrix16& MatrixOdd() {
  static const Matrix16 m = MakeMatrix(true);
  return m;
}

}  // namespace quarn
