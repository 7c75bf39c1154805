// Which allocation table, subband limit and joint-stereo bound a frame uses.
#pragma once

#include <cstdint>

#include "frame_header.h"
#include "quant_tables.h"

namespace quarn {

struct TableChoice {
  int channels = 1;
  int limit = 0;
  int bound = 0;
  const AllocTable* table = nullptr;
  // False when the frame cannot be decoded: no table is defined for it, or
  // its layer / mode extension has no joint-stereo bound.
  bool ok = false;
};

// `maskArmed` matters for the lower sampling rates: the format's own
// extended table is only used on masked streams.
TableChoice ChooseTable(const FrameHeader& header, bool maskArmed);

}  // namespace quarn
