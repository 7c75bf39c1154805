// Decoding of one Layer II frame of a Quarn stream into 16-bit PCM.
#pragma once

#include <cstdint>

#include "bit_reader.h"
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
  std::uint16_t codes[2][3][32] = {};
  alignas(16) std::int16_t scaled[2][3][32] = {};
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
  void ReadGranule();
  void ScaleGranule(int part);
};

// The 16-bit requantisation of one code of class `cls`.
std::int16_t Requantise(std::uint32_t code, int cls);

}  // namespace quarn
