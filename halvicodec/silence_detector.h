// Decides which frames of a segment are silent, before any is coded.
#pragma once

#include <cstdint>
#include <vector>

#include "mark.h"
#include "sample_source.h"

namespace orla {

inline constexpr float kSilenceThreshold = 30.0f;  // mean absolute sample value
inline constexpr int kSilenceHangover = 3;         // frames before a silence begins
inline constexpr std::size_t kMaxMarks = 2000;

// Silence and voice marks (type 4) for the next S samples of `source`, cut
// into F frames of L; ascending positions, at most kMaxMarks of them. Reads
// one frame at a time, so the input is never held whole.
std::vector<Mark> DetectSilence(SampleSource& source, std::int64_t sampleCount, std::int64_t frameCount,
                                int frameLength);

// The same over S samples in memory from `samples`.
std::vector<Mark> DetectSilence(const std::int16_t* samples, std::int64_t sampleCount, std::int64_t frameCount,
                                int frameLength);

}  // namespace orla
