// Where the frames between two times lie in the open stream.
#pragma once

#include <cstdint>

namespace quarn {

struct SegmentPosition {
  std::int32_t startWord = 0;
  std::int32_t endWord = 0;  // first word no longer needed
  std::uint16_t startBit = 0;
  std::uint16_t endBit = 0;
  std::int32_t frameCount = 0;
};

// Maps the times to frames, walks the open stream and restarts it. Times
// past the stream, or B not after A, give addresses at the stream end and
// the frames actually found.
SegmentPosition LocateSegment(std::uint32_t aTimeMs, std::uint32_t bTimeMs);

}  // namespace quarn
