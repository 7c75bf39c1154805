// Key of the scrambled WAV input (HXW): 63 characters and a zero byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orla {

inline constexpr char kScrambleKey[64] = "f6MFhNehiJpYG2qKV0mxKqeOsF1CbzGOnL7Hu0Kpwp9e13v4U23Rv825GEoBkxA";
static_assert(sizeof(kScrambleKey) == 64);

inline constexpr std::size_t kScramblePrefix = 64;  // bytes before the header, not examined

// XORs bytes at stream positions first, first + 1, ... (counted from the
// start of the WAV header) with key byte (k + 1) mod 64. Its own inverse.
inline void Unscramble(std::uint8_t* data, std::size_t n, std::size_t first) {
  for (std::size_t i = 0; i < n; ++i)
    data[i] ^= static_cast<std::uint8_t>(kScrambleKey[(first + i + 1) % sizeof(kScrambleKey)]);
}

}  // namespace orla
