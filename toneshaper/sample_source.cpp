#include "sample_source.h"

#include <algorithm>

namespace toneshaper {
namespace {

constexpr std::size_t kMaxValuesPerRead = 1152;

}  // namespace

std::size_t SampleSource::Read(std::int16_t* out, std::size_t maxSamples) {
  std::size_t want = maxSamples * (twoChannel_ ? 2 : 1);
  want = static_cast<std::size_t>(std::min<std::uint64_t>({want, remaining_, kMaxValuesPerRead}));
  if (want == 0) return 0;

  std::uint8_t bytes[kMaxValuesPerRead * 2];
  std::size_t got = file_.Read(bytes, want * 2);
  std::size_t n = got / 2;  // a trailing odd byte is no sample
  remaining_ = n < want ? 0 : remaining_ - n;
  if (n == 0) return 0;

  auto value = [&](std::size_t i) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  };
  if (!twoChannel_) {
    for (std::size_t i = 0; i < n; ++i) out[i] = value(i);
    return n;
  }
  // An odd count leaves the last left value without its right one: it is
  // mixed with silence.
  std::size_t samples = (n - 1) / 2 + 1;
  for (std::size_t s = 0; s < samples; ++s) {
    int left = value(2 * s);
    int right = 2 * s + 1 < n ? value(2 * s + 1) : 0;
    out[s] = static_cast<std::int16_t>(static_cast<double>(left + right) * 0.5);
  }
  return samples;
}

}  // namespace toneshaper
