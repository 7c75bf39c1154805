// The library's state for the call in progress. Every export empties the
// lists before it returns, so nothing of one call reaches the next.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "segment_params.h"

namespace orla {

struct CallState {
  std::vector<std::string> sourcePaths;
  std::string encoderDestination;
  std::string decoderDestination;
  std::vector<SegmentParams> segmentParams;
  std::vector<std::int32_t> outputSizes;  // one per source the encoder wrote

  // Header values of the file being encoded or decoded.
  bool rateTagSeen = false;
  std::int16_t rateWordLow = 0;   // sample rate modulo 32000
  std::int16_t rateWordHigh = 0;  // sample rate divided by 32000
  std::int32_t currentBitRate = 0;

  std::int64_t decoderOutputSize = 0;

  void ClearLists();
};

// Empties a call's lists when the call ends, however it ends.
class ListsClearedOnExit {
 public:
  explicit ListsClearedOnExit(CallState& state) : state_(state) {}
  ~ListsClearedOnExit() { state_.ClearLists(); }
  ListsClearedOnExit(const ListsClearedOnExit&) = delete;
  ListsClearedOnExit& operator=(const ListsClearedOnExit&) = delete;

 private:
  CallState& state_;
};

CallState& GlobalState();

}  // namespace orla
