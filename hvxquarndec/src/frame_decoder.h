// Decoding of one Layer II frame of a Quarn stream into 16-bit PCM.
#pragma once

#include <cstdint>

#include "bit_reader.h"
#include "quant_tables.h"
#include "frame_header.h"
#include "synthesis.h"
#include "table_choice.h"

namespace quarn {

inline constexpr int kFrameSamplesMax = 2304;

struct FrameDecoder {
  BitReader reader;
  FrameHeader header;
  TableChoice choice;
  std::int32_t framesRemaining = 0;

  std::uint8_t allocation[2][32] = {};  // quantisation class, 0 none
  std::uint8_t selection[2][32] = {};
  std::uint8_t scaleIndex[2][3][32] = {};
  alignas(16) std::uint16_t codes[2][3][32] = {};
  alignas(16) std::int16_t scaled[2][3][32] = {};
  // Per-frame requantisation terms by subband: 2^(16 - nb), D, C (0 when
  // the subband has no samples) and the scale factor of each part.
  alignas(16) std::int16_t termShift[2][32] = {};
  alignas(16) std::int16_t termD[2][32] = {};
  alignas(16) std::int16_t termC[2][32] = {};
  alignas(16) std::int16_t termSF[2][3][32] = {};
  // The (channel, subband) pairs that carry samples, in reading order.
  struct SampleRead {
    std::uint8_t ch, sb, bits, levels;  // levels 0: three codes of `bits` each
    bool shared;                        // joint stereo: channel 1 takes the codes
  };
  SampleRead reads[64] = {};
  int readCount = 0;
  std::uint32_t granuleBits = 0;

  // A frame's sample bits, taken from the stream in one go when no word of
  // them is special (see BitReader::TakeBits); off for comparisons.
  bool bulkReads = true;
  std::uint8_t bulk[2 + 12 * 64 * 48 / 8 + 2 + 8] = {};
  std::uint32_t bulkPos = 0;
  SynthesisHistory history[2];
  alignas(16) std::int16_t frame[kFrameSamplesMax] = {};

  FrameDecoder() { Reset(); }

  // Clears the history and the per-frame arrays and rewinds the bit
  // reader; header fields, frames remaining and the mask stay.
  void Reset();

  // Sync search and header; true when a header was read before the end.
  bool NextHeader();

  // Parses one frame without synthesis. True when the frame counts: its
  // header was read before the end and its tables are defined.
  bool Walk();

  // Samples placed in `frame` (1152 x channels), or -1 at the stream end.
  int Decode();

 private:
  bool ChooseAndReadSideInfo();
  void PrepareTerms();
  void PrepareReads();
  bool TakeSampleBits();
  template <bool kBulk>
  void ReadGranule();
  void ReadGranule(bool fromBulk) { fromBulk ? ReadGranule<true>() : ReadGranule<false>(); }
  void ScaleGranule(int part);
};

// What the granule scaling takes of a requantisation class: the shift that
// puts a code's top bit at bit 15, D and C.
struct RequantTerms {
  std::int16_t shift = 0;
  std::int16_t d = 0;
  std::int16_t c = 0;
};

inline RequantTerms TermsOf(int cls) {
  const QuantClass& q = kQuantClasses[cls];
  return {static_cast<std::int16_t>(static_cast<std::uint16_t>(1u << (16 - q.nb))),
          static_cast<std::int16_t>(static_cast<std::uint16_t>(q.d)), static_cast<std::int16_t>(q.c)};
}

// The 16-bit requantisation of one code: the code with its top bit
// inverted, as a fraction of 32768, plus D, times C; every step wraps to 16
// bits. (The 128-bit path does the same eight codes at a time.)
inline std::int16_t Requantise(std::uint16_t code, RequantTerms t) {
  const auto v = static_cast<std::uint32_t>(code * static_cast<std::uint16_t>(t.shift));
  const auto sv = static_cast<std::int16_t>(static_cast<std::uint16_t>(((v ^ 0x8000u) + static_cast<std::uint16_t>(t.d)) & 0xFFFF));
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(((sv * t.c) >> 14) & 0xFFFF));
}

inline std::int16_t Requantise(std::uint32_t code, int cls) {
  return Requantise(static_cast<std::uint16_t>(code), TermsOf(cls));
}

}  // namespace quarn
