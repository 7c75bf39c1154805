// The downsampler's linear-phase low-pass filters, one per input rate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace toneshaper {

inline constexpr std::size_t kLowpassTaps = 101;
inline constexpr std::size_t kLowpassTableCount = 5;

struct LowpassTable {
  std::uint32_t rate;                     // input rate the filter runs at
  std::array<double, kLowpassTaps> h;     // h[k] == h[100 - k]
};

// Index 0..4: 48000, 44100, 32000, 24000, 22050 Hz.
extern const std::array<LowpassTable, kLowpassTableCount> kLowpassTables;

}  // namespace toneshaper
