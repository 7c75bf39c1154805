// The parameter record of one segment, as the exports build it.
#pragma once

#include <cstdint>

namespace orla {

struct SegmentParams {
  std::int32_t startSample = 0;
  std::int32_t markFrame = 0;
  std::int32_t frameLength = 320;  // carried; the coder derives it from the rate
  std::int32_t codecCode = 0;
  std::int32_t codecIndex = 0;  // carried
  std::int32_t markKind = 0;
  std::int32_t markData = 0;
  std::int32_t level = 80;  // carried
  std::int32_t volume = 100;  // gain in percent
  std::int32_t silenceOn = 0;
  std::int32_t silenceOff = 1;
  // Derived from codecCode, kept with the record.
  int familyCode = 0;
};

// The record ORLAencoder builds; codecCode must be 32..36.
SegmentParams MakeSegmentParams(std::int32_t codecCode, std::uint32_t options);

}  // namespace orla
