// What the host may know of Quarn files without the decoder: the mask of
// the stream words, the A-B file's magic, and how a stream's first frame
// header looks. The decoder takes its constants from here too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/byte_order.h"

namespace quarn {

inline constexpr std::uint16_t kStreamMask = 0x9E37;
inline constexpr std::uint16_t kABMagic = 0x0E1F;
inline constexpr std::size_t kABHeaderBytes = 18;

// A stream word as stored: first byte high, XORed with the mask.
constexpr std::uint16_t UnmaskWord(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(plat::LoadBe16(p) ^ kStreamMask);
}

// A Layer II frame header in two words: sync, a known version, layer II,
// a usable bit-rate and sample-rate index.
constexpr bool IsLayer2Header(std::uint16_t w0, std::uint16_t w1) {
  if ((w0 & 0xFFE0) != 0xFFE0) return false;
  const int version = (w0 >> 3) & 3;  // 0 = 2.5, 1 reserved, 2 = MPEG-2, 3 = MPEG-1
  const int layer = (w0 >> 1) & 3;    // 2 = Layer II
  const int bitrate = (w1 >> 12) & 15;
  const int rate = (w1 >> 10) & 3;
  return version != 1 && layer == 2 && bitrate != 15 && rate != 3;
}

// A masked stream that opens with a Layer II frame header.
constexpr bool StartsStream(std::span<const std::uint8_t> b) {
  return b.size() >= 4 && IsLayer2Header(UnmaskWord(b.data()), UnmaskWord(b.data() + 2));
}

// An A-B file: the magic, then after the header a stream as above.
constexpr bool StartsABFile(std::span<const std::uint8_t> b) {
  return b.size() >= kABHeaderBytes + 4 && plat::LoadLe16(b.data()) == kABMagic &&
         StartsStream(b.subspan(kABHeaderBytes));
}

}  // namespace quarn
