// Word-wise bit reader over a masked Quarn stream, with the end marker.
#pragma once

#include <cstdint>

#include "stream_file.h"

namespace quarn {

inline constexpr std::uint16_t kStreamMask = 0x9E37;
inline constexpr std::uint16_t kEndMarker0 = 0xFFFD;
inline constexpr std::uint16_t kEndMarker1 = 0xE1F6;

struct BitReader {
  StreamFile* file = nullptr;
  std::uint16_t currentWord = 0;
  std::uint16_t usedBits = 16;
  std::uint16_t bitPhase = 0;
  std::int32_t totalBits = 0;
  std::uint16_t markerIndex = 0;
  std::uint16_t endFlag = 0;
  std::uint16_t mask = kStreamMask;

  void Reset() {
    currentWord = 0;
    usedBits = 16;
    bitPhase = 0;
    totalBits = 0;
    markerIndex = 0;
    endFlag = 0;
  }

  // First word straight into the current word: not checked against the
  // marker and not counted.
  void PrimingRead();

  // n = 1..16. Past the end a fetch gives 0, but bits left in the current
  // word are still delivered.
  std::uint32_t Read(int n) {
    totalBits = static_cast<std::int32_t>(static_cast<std::uint32_t>(totalBits) + static_cast<std::uint32_t>(n));
    bitPhase = static_cast<std::uint16_t>((bitPhase + n) & 7);
    if (usedBits + n <= 16) {
      std::uint32_t v = (static_cast<std::uint32_t>(currentWord) << usedBits) & 0xFFFFu;
      usedBits = static_cast<std::uint16_t>(usedBits + n);
      return v >> (16 - n);
    }
    return ReadAcross(n);
  }

  // Discards n bits, in steps of at most 16.
  void Skip(std::uint32_t n) {
    while (n > 0) {
      int step = n > 16 ? 16 : static_cast<int>(n);
      Read(step);
      n -= static_cast<std::uint32_t>(step);
    }
  }

 private:
  std::uint32_t ReadAcross(int n);
};

}  // namespace quarn
