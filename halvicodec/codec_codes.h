// The codec-code table: what each accepted codecCode means on the wire.
#pragma once

#include <cstdint>
#include <optional>

namespace orla {

struct CodecCodeEntry {
  std::int32_t codecCode;
  std::int32_t bitRate;     // bit/s
  std::uint16_t codecWord;  // low 12 bits of the header's codec word
  int rateFlag;             // first bit of each segment
  int familyCode;           // names the coding in an end mark
};

inline constexpr CodecCodeEntry kCodecCodes[] = {
    {32, 16000, 0xBFF, 0, 49}, {33, 20000, 0xBFF, 1, 50}, {34, 24000, 0xBEF, 0, 51},
    {35, 28000, 0xBEF, 1, 52}, {36, 32000, 0xBDF, 0, 53},
};

inline constexpr std::int32_t kFirstCodecCode = 32;
inline constexpr std::int32_t kLastCodecCode = 36;

constexpr const CodecCodeEntry* FindCodecCode(std::int32_t codecCode) {
  for (const auto& e : kCodecCodes)
    if (e.codecCode == codecCode) return &e;
  return nullptr;
}

// Base bit rate of a segment of the given family code; 0 for a code that
// names no coding (0 ends the file; anything else outside 49..53 is damage).
constexpr std::int32_t FamilyBaseRate(int familyCode) {
  switch (familyCode) {
    case 49:
    case 50: return 16000;
    case 51:
    case 52: return 24000;
    case 53: return 32000;
    default: return 0;
  }
}

// Family code that a header codec word (low 12 bits) starts decoding with;
// 0 for a word that is no codec word.
constexpr int FamilyFromCodecWord(std::uint16_t low12) {
  switch (low12) {
    case 0xBFF: return 49;
    case 0xBEF: return 51;
    case 0xBDF: return 53;
    default: return 0;
  }
}

}  // namespace orla
