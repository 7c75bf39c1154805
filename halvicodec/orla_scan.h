// What an ORLA file holds, told by walking its header and segments without
// decoding a frame: all that the host needs of the codec's internals.
#pragma once

#include <cstdint>
#include <vector>

#include "halvicodec/orla_header.h"  // ParseHeader gives the walk its start

namespace orla {

struct ScanSummary {
  std::int32_t sampleRate = 0;
  std::int32_t bitRate = 0;  // of the first segment
  bool silenceCompression = false;
  int segments = 0;
  long long framesCoded = 0;
  long long framesSilent = 0;
  long long marks = 0;  // end marks not counted
  int frameLength = 320;
  bool complete = true;  // every segment ended with an end mark
};

// A coded frame is taken to be bits-per-frame long, as every encoder-made
// frame is.
ScanSummary ScanSegments(const std::vector<std::uint8_t>& bytes, const HeaderInfo& header);

// Seconds of audio the summary's frames make.
double SummarySeconds(const ScanSummary& s);

}  // namespace orla
