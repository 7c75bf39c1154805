// What an ORLA file holds, told by walking its segments without decoding.
#pragma once

#include <cstdint>
#include <vector>

#include "halvicodec/orla_header.h"

namespace cli {

struct OrlaSummary {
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
OrlaSummary ScanOrla(const std::vector<std::uint8_t>& bytes, const orla::HeaderInfo& header);

// Seconds of audio the summary's frames make.
double OrlaSeconds(const OrlaSummary& s);

}  // namespace cli
