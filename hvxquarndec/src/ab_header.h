// The 18-byte header of A-B files and its sample-rate codes.
#pragma once

#include <cstdint>

#include "hvxquarndec/stream_format.h"

namespace quarn {

inline constexpr std::uint16_t kABFixedWord = 0x0FFF;

// The nine header fields as read from a file (little-endian, unaligned).
struct ABFields {
  std::uint16_t magic, rateCode, fixedWord, startBit, zeroWord;
  std::uint32_t frameCount, wordCount;
};

ABFields ParseABHeader(const std::uint8_t bytes[18]);

// rateCode for a sample rate (0xFFFF outside the six), and back (-1 for
// an unknown code).
std::uint16_t RateCode(std::int32_t sampleRate);
std::int32_t RateFromCode(std::uint16_t code);

}  // namespace quarn
