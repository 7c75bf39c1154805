// Saturating 16/32-bit fixed-point primitives with the exact rounding and
// overflow behaviour the codec's bit-exact arithmetic is defined by.
#pragma once

#include <cstdint>

namespace g7221::fx {

using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

inline constexpr i16 Sat16(i32 v) {
  return v > 32767 ? i16{32767} : (v < -32768 ? i16{-32768} : static_cast<i16>(v));
}
inline constexpr i32 Sat32(i64 v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<i32>(v));
}

inline constexpr i16 Add(i16 a, i16 b) { return Sat16(i32{a} + b); }
inline constexpr i16 Sub(i16 a, i16 b) { return Sat16(i32{a} - b); }
inline constexpr i16 Negate(i16 a) { return a == -32768 ? i16{32767} : static_cast<i16>(-a); }
inline constexpr i16 Abs(i16 a) { return a >= 0 ? a : Negate(a); }

inline constexpr i16 Shr(i16 a, int n);
// Left shift with saturation; a negative count shifts right.
inline constexpr i16 Shl(i16 a, int n) {
  if (n < 0) return Shr(a, n < -16 ? 16 : -n);
  if (n > 15) return a == 0 ? i16{0} : (a > 0 ? i16{32767} : i16{-32768});
  return Sat16(i32{a} * (i32{1} << n));
}
// Arithmetic right shift; a negative count shifts left with saturation.
inline constexpr i16 Shr(i16 a, int n) {
  if (n < 0) return Shl(a, n < -16 ? 16 : -n);
  if (n >= 15) return a < 0 ? i16{-1} : i16{0};
  return static_cast<i16>(a >> n);
}

inline constexpr i32 LAdd(i32 a, i32 b) { return Sat32(i64{a} + b); }
inline constexpr i32 LSub(i32 a, i32 b) { return Sat32(i64{a} - b); }
// Product doubled; only -32768 * -32768 saturates.
inline constexpr i32 LMult(i16 a, i16 b) {
  const i32 p = i32{a} * b;
  return p == 0x40000000 ? INT32_MAX : p * 2;
}
inline constexpr i32 LMac(i32 acc, i16 a, i16 b) { return LAdd(acc, LMult(a, b)); }
inline constexpr i32 LMult0(i16 a, i16 b) { return i32{a} * b; }
inline constexpr i32 LMac0(i32 acc, i16 a, i16 b) { return LAdd(acc, i32{a} * b); }

inline constexpr i32 LShr(i32 a, int n);
inline constexpr i32 LShl(i32 a, int n) {
  if (n <= 0) return LShr(a, n < -32 ? 32 : -n);
  if (n >= 32) return a == 0 ? 0 : (a > 0 ? INT32_MAX : INT32_MIN);
  return Sat32(i64{a} * (i64{1} << n));
}
inline constexpr i32 LShr(i32 a, int n) {
  if (n < 0) return LShl(a, n < -32 ? 32 : -n);
  if (n >= 31) return a < 0 ? -1 : 0;
  return a >> n;
}

inline constexpr i16 Mult(i16 a, i16 b) { return Sat16((i32{a} * b) >> 15); }
inline constexpr i16 ExtractH(i32 a) { return static_cast<i16>(a >> 16); }
inline constexpr i16 ExtractL(i32 a) { return static_cast<i16>(a); }
inline constexpr i16 Round(i32 a) { return ExtractH(LAdd(a, 0x8000)); }

// Left shifts that would normalise a (0 for 0, 15 for -1).
inline constexpr int NormS(i16 a) {
  if (a == 0) return 0;
  if (a == -1) return 15;
  i32 v = a < 0 ? ~i32{a} : i32{a};
  int n = 0;
  while (v < 0x4000) {
    v <<= 1;
    ++n;
  }
  return n;
}

}  // namespace g7221::fx
