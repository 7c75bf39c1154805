// Sync search and frame header of a Quarn stream.
#pragma once

#include <cstdint>

#include "bit_reader.h"

namespace quarn {

enum : std::uint16_t { kMpeg25 = 0, kMpeg2 = 1, kMpeg1 = 2 };

struct FrameHeader {
  std::uint16_t version = 0;
  std::uint16_t lowSamplingRate = 0;
  std::uint16_t layer = 0;  // 4 minus the field
  std::uint16_t protection = 0;  // 1: a CRC word follows
  std::uint16_t bitRateIndex = 0;
  std::uint16_t sampleRateIndex = 0;
  std::uint16_t padding = 0;
  std::uint16_t privateBit = 0;
  std::uint16_t mode = 0;
  std::uint16_t modeExtension = 0;
  std::uint16_t copyright = 0;
  std::uint16_t original = 0;
  std::uint16_t emphasis = 0;
  std::uint16_t syncLastBit = 0;
};

// Byte-aligns, then looks for an 11-bit sync (0xFFE), stepping over skip
// blocks. 1 when found, 0 when the stream ended first.
int SyncSearch(BitReader& reader, FrameHeader& header);

// Reads the header fields; a field read at or after the end is not stored.
void ParseHeader(BitReader& reader, FrameHeader& header);

// Truncation of base x multiplier (Hz); 0 for the reserved rate index.
std::int32_t SampleRate(const FrameHeader& header);

// kbit/s from the bit-rate index and the version.
std::int32_t BitRateKbps(const FrameHeader& header);

}  // namespace quarn
