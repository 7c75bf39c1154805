// Low-pass filtering and linear interpolation of one downsampler block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "lowpass_tables.h"

namespace toneshaper {

class BlockDecimator {
 public:
  static constexpr std::size_t kHistory = kLowpassTaps - 1;
  static constexpr std::size_t kMaxBlock = 576;

  // nullptr when the rate has no filter.
  static const LowpassTable* TableFor(std::uint32_t rate);

  BlockDecimator(const LowpassTable& table, double step) : h_(table.h), step_(step) {}

  // Filters x[0..m-1] (m <= kMaxBlock) behind the history and interpolates
  // at the fixed step, the grid starting afresh at the block's first sample.
  // Returns the number of samples written to `out` (at most m).
  std::size_t Process(const std::int16_t* x, std::size_t m, std::int16_t* out);

 private:
  void Filter(std::size_t m);

  const std::array<double, kLowpassTaps>& h_;
  double step_;
  static constexpr std::size_t kLanes = 4;
  // History then block, then room for the last group of lanes.
  std::array<double, kHistory + kMaxBlock + kLanes> buf_{};
  std::array<std::int16_t, kMaxBlock> t_{};
};

}  // namespace toneshaper
