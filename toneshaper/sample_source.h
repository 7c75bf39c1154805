// Reads the input's 16-bit values block by block, mixing two channels to one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace toneshaper {

class SampleSource {
 public:
  // `values` is how many 16-bit values the header promises; with `twoChannel`
  // each left/right pair becomes one sample.
  SampleSource(plat::File& file, std::uint64_t values, bool twoChannel)
      : file_(file), remaining_(values), twoChannel_(twoChannel) {}

  // Reads up to `maxSamples` samples (twice as many values in the two-channel
  // form), never more than remain; returns the number of samples made. A read
  // that comes back short means the file ends early: nothing remains after it.
  std::size_t Read(std::int16_t* out, std::size_t maxSamples);

  bool Exhausted() const { return remaining_ == 0; }

 private:
  plat::File& file_;
  std::uint64_t remaining_;
  bool twoChannel_;
};

}  // namespace toneshaper
