// 16-bit little-endian sample writing and reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/files.h"

namespace toneshaper {

bool WriteSamples(plat::File& file, const std::int16_t* samples, std::size_t count);
// Reads up to `count` samples; returns how many were read whole.
std::size_t ReadSamples(plat::File& file, std::int16_t* samples, std::size_t count);

class Equaliser;

// Collects samples and writes them in large pieces, through the equaliser
// when one is given.
class SampleSink {
 public:
  explicit SampleSink(plat::File& file, Equaliser* shaper = nullptr) : file_(file), shaper_(shaper) {
    pending_.reserve(kPiece);
  }

  // False once a write has failed.
  bool Put(const std::int16_t* samples, std::size_t count);
  bool Flush();

 private:
  static constexpr std::size_t kPiece = 32 * 1024;
  plat::File& file_;
  Equaliser* shaper_;
  std::vector<std::int16_t> pending_;
  std::vector<std::int16_t> shaped_;
  bool ok_ = true;
};

}  // namespace toneshaper
