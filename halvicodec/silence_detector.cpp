#include "silence_detector.h"

#include <algorithm>

namespace orla {

std::vector<Mark> DetectSilence(const std::int16_t* samples, std::int64_t sampleCount, std::int64_t frameCount,
                                int frameLength) {
  // One entry more than the marks: the pair cancellation looks at the entry
  // after the last mark.
  std::vector<Mark> marks(kMaxMarks + 1);
  for (auto& m : marks) m.position = -1;
  std::size_t n = 0;
  bool dropped = false;
  auto add = [&](const Mark& m) -> Mark* {
    if (n == kMaxMarks) {
      dropped = true;
      return nullptr;
    }
    marks[n] = m;
    return &marks[n++];
  };

  float p1 = 0.0f, p2 = 0.0f;
  bool silent = false;
  std::int64_t last = 0;
  const std::int64_t F = frameCount;
  for (std::int64_t j = 0; j < F; ++j) {
    const std::int64_t first = j * frameLength;
    const std::int64_t taken = std::clamp<std::int64_t>(sampleCount - first, 0, frameLength);
    std::int64_t sum = 0;
    for (std::int64_t i = 0; i < taken; ++i) {
      const std::int32_t v = samples[first + i];
      sum += v < 0 ? -v : v;
    }
    const float level = static_cast<float>(sum) / static_cast<float>(taken > 0 ? taken : 1);
    const float m = (p2 + p1 + level) / 3.0f;
    p2 = p1;
    p1 = level;
    if (j == 0) {
      last = 0;
      silent = m > kSilenceThreshold;  // a loud start gives a voice mark at 0
    }
    const std::int64_t g = j / kMarkSlotPeriod * kMarkSlotPeriod;
    const std::int64_t s = j - g;

    if (m < kSilenceThreshold && !silent && g >= last) {
      silent = true;
      last = g + 4;
      std::int64_t position = g;
      std::int64_t offset = s + kSilenceHangover;
      if (F - g - (s + kSilenceHangover) < 4) {
        // Near the end the silence start moves toward the end.
        offset = F - g;
        if (offset >= 4) {
          position = g + 4;
          offset -= 4;
          if (offset >= 4) offset = 3;
          last += 4;
        }
      } else if (s + kSilenceHangover >= 4) {
        position = g + 4;
        offset = s + kSilenceHangover - 4;
        last = g + 8;
      }
      add(Mark{static_cast<std::int32_t>(position), kMarkSilence, 0, static_cast<std::int16_t>(offset)});
    }
    if (m >= kSilenceThreshold && silent && g >= last) {
      silent = false;
      last = g + 4;
      std::int64_t position = g;
      std::int64_t offset = s - 1;  // one frame of lead-in
      if (offset < 0) {
        offset += 4;
        position = g - 4;
        last = g;
        if (position < 0) {
          position = 0;
          offset = 0;
          last = 4;
        }
      }
      add(Mark{static_cast<std::int32_t>(position), kMarkSilence, 1, static_cast<std::int16_t>(offset)});
    }
  }

  // A silence too short for the grouping leaves two marks on one slot.
  std::int32_t prev = marks[0].position;
  for (std::size_t i = 1; i <= n; ++i) {
    if (marks[i].position == prev) marks[i].position = marks[i - 1].position = -1;
    prev = marks[i].position;
  }

  std::vector<Mark> result;
  for (std::size_t i = 0; i < n; ++i)
    if (marks[i].position >= 0) result.push_back(marks[i]);
  // With marks cut off, the rest of the segment is coded as voice.
  if (dropped && !result.empty() && result.back().data == 0) result.pop_back();
  return result;
}

}  // namespace orla
