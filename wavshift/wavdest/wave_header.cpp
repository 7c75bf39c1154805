#include "wavshift/wavdest/wave_header.h"

#include <algorithm>
#include <cstring>

namespace wavdest {
namespace {

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

}  // namespace

std::array<std::uint8_t, kHeaderBytes> WaveHeader(const mg::WAVEFORMATEX& f, std::uint64_t dataBytes) {
  constexpr std::uint64_t kMax = 0xFFFFFFFFu;
  const std::uint64_t padded = dataBytes + (dataBytes & 1);
  std::array<std::uint8_t, kHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  Put32(&h[4], static_cast<std::uint32_t>(std::min(kMax, 36 + padded)));
  std::memcpy(&h[8], "WAVEfmt ", 8);
  Put32(&h[16], 16);
  Put16(&h[20], f.wFormatTag);
  Put16(&h[22], f.nChannels);
  Put32(&h[24], f.nSamplesPerSec);
  Put32(&h[28], f.nAvgBytesPerSec);
  Put16(&h[32], f.nBlockAlign);
  Put16(&h[34], f.wBitsPerSample);
  std::memcpy(&h[36], "data", 4);
  Put32(&h[40], static_cast<std::uint32_t>(std::min(kMax, dataBytes)));
  return h;
}

}  // namespace wavdest
