// Sample-rate conversion of interleaved 16-bit audio (libswresample).
#pragma once

#include <cstdint>
#include <vector>

struct SwrContext;

namespace quarnenc {

class Resampler {
 public:
  Resampler() = default;
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  bool Init(int channels, int inRate, int outRate);
  // Converts `frames` input frames and appends the output frames to `out`;
  // a null `in` drains what the filter still holds. False on failure.
  bool Convert(const std::int16_t* in, int frames, std::vector<std::int16_t>& out);

 private:
  SwrContext* swr_ = nullptr;
  int channels_ = 0;
};

}  // namespace quarnenc
