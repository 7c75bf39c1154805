/*
 * Fetches and unmasks stream words for the bit reader, and raises the end flag at the file's end
 * or after both marker words in succession.
 */
#include "bit_reader.h"

namespace quarn {

void BitReader::PrimingRead() {
  std::uint16_t w = 0;
  if (file == nullptr || !file->ReadWord(w)) {
    endFlag = 1;
    return;
  }
  currentWord = static_cast<std::uint16_t>(w ^ mask);
  usedBits = 0;
}

// With 12 bits used and n = 6, the low 4 bits of the old word are followed by the top 2 of the
// new.
std::uint32_t BitReader::ReadAcross(int n) {
  int have = 16 - usedBits;
  std::uint32_t high = have > 0 ? (currentWord & ((1u << have) - 1u)) : 0u;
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
  int r = n - have;
  usedBits = static_cast<std::uint16_t>(r);
  return (high << r) | (static_cast<std::uint32_t>(w) >> (16 - r));
}

}  // namespace quarn
