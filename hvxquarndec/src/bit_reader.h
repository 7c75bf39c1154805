// Word-wise bit reader over a masked Quarn stream, with the end marker.
#pragma once

#include <cstdint>

#include "hvxquarndec/stream_format.h"
#include "platform/byte_order.h"
#include "stream_file.h"

namespace quarn {

inline constexpr std::uint16_t kEndMarker0 = 0xFFFD;
inline constexpr std::uint16_t kEndMarker1 = 0xE1F6;

struct BitReader {
  StreamFile* file = nullptr;
  std::uint16_t currentWord = 0;
  std::uint16_t usedBits = 16;
  std::int32_t totalBits = 0;
  std::uint16_t markerIndex = 0;
  std::uint16_t endFlag = 0;
  std::uint16_t mask = kStreamMask;

  // Bits consumed modulo 8 since the reset. Every later change of total
  // bits (the 144 of an A-B header) is a whole number of bytes.
  int BitPhase() const { return static_cast<int>(static_cast<std::uint32_t>(totalBits) & 7u); }

  void Reset() {
    currentWord = 0;
    usedBits = 16;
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
    if (usedBits + n <= 16) {
      std::uint32_t v = (static_cast<std::uint32_t>(currentWord) << usedBits) & 0xFFFFu;
      usedBits = static_cast<std::uint16_t>(usedBits + n);
      return v >> (16 - n);
    }
    return ReadAcross(n);
  }

  // Fetches, as Read would, every word that the next `bits` bits reach
  // into, and copies those bits (from the current word on) into `out` as
  // plain big-endian bytes starting at bit `*startBit`; the state is left as
  // after reading them. False, with nothing changed, when a fetch would
  // fail or end the stream: then Read must take them one by one.
  bool TakeBits(std::uint32_t bits, std::uint8_t* out, std::size_t outSize, std::uint32_t* startBit) {
    if (endFlag || file == nullptr) return false;
    const std::uint32_t have = 16u - usedBits;
    const std::uint32_t words = bits > have ? (bits - have + 15) / 16 : 0;
    if (2 * (words + 1) + 8 > outSize) return false;
    const std::uint8_t* p = words ? file->Peek(2 * words) : nullptr;
    if (words && p == nullptr) return false;
    std::uint16_t index = markerIndex;
    plat::StoreBe16(out, currentWord);
    std::uint16_t w = currentWord;
    for (std::uint32_t i = 0; i < words; ++i) {
      w = static_cast<std::uint16_t>(plat::LoadBe16(p + 2 * i) ^ mask);
      if (w == (index == 0 ? kEndMarker0 : kEndMarker1)) {
        if (++index == 2) return false;
      } else {
        index = 0;
      }
      plat::StoreBe16(out + 2 + 2 * i, w);
    }
    for (int i = 0; i < 8; ++i) out[2 + 2 * words + i] = 0;
    file->Consume(2 * words);
    *startBit = usedBits;
    markerIndex = index;
    currentWord = w;
    usedBits = static_cast<std::uint16_t>(usedBits + bits - 16 * words);
    totalBits = static_cast<std::int32_t>(static_cast<std::uint32_t>(totalBits) + bits);
    return true;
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
  // Fetches the next word; inline, since every frame crosses hundreds.
  std::uint32_t ReadAcross(int n) {
    const int have = 16 - usedBits;
    const std::uint32_t high = currentWord & ((1u << have) - 1u);
    std::uint16_t w = 0;
    if (file == nullptr || !file->ReadWord(w)) {
      endFlag = 1;
      return 0;
    }
    w = static_cast<std::uint16_t>(w ^ mask);
    currentWord = w;
    if (w == (markerIndex == 0 ? kEndMarker0 : kEndMarker1)) {
      if (++markerIndex == 2) {
        endFlag = 1;
        return 0;
      }
    } else {
      markerIndex = 0;
    }
    const int r = n - have;
    usedBits = static_cast<std::uint16_t>(r);
    return (high << r) | (static_cast<std::uint32_t>(w) >> (16 - r));
  }
};

}  // namespace quarn
