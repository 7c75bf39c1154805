// Layer II quantisation classes and bit-allocation tables.
#pragma once

#include <cstdint>

namespace quarn {

struct QuantClass {
  std::uint16_t levels;
  bool grouped;
  std::uint8_t codewordBits;  // bits read per codeword (grouped) or per code
  std::uint8_t nb;            // width of one (degrouped) code
  std::int32_t c;             // 16384-based
  std::int32_t d;             // 32768-based
};

// Index 1..17; entry 0 is unused (no allocation).
extern const QuantClass kQuantClasses[18];

// One subband's allocation: nbal bits select a class from `classes`.
struct SubbandAlloc {
  std::uint8_t nbal;
  const std::uint8_t* classes;  // 2^nbal entries, 0 = no samples
};

struct AllocTable {
  const char* name;
  SubbandAlloc subbands[32];
};

extern const AllocTable kHighRateTable;
extern const AllocTable kLowRateTable;
extern const AllocTable kLowSamplingRateTable;
extern const AllocTable kExtendedTable;

}  // namespace quarn
