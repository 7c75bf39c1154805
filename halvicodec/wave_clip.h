// The reader of an input file: a 44-byte canonical WAV header image and the
// samples.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wav.h"

namespace orla {

enum WaveResult : int {
  kWaveOk = 0,
  kWaveCannotOpen = 1,
  kWaveNotMono16 = 2,
  kWaveBadRate = 3,
  kWaveScrambledCannotOpen = 4,
};

inline constexpr std::size_t kWavHeaderSize = plat::wav::kCanonicalHeaderSize;

class WaveClip {
 public:
  int LoadWav(const std::string& path);
  int LoadScrambledWav(const std::string& path);
  // The readers on bytes already in memory.
  int LoadWavBytes(const std::vector<std::uint8_t>& file);
  int LoadScrambledWavBytes(const std::vector<std::uint8_t>& file);

  std::uint16_t Channels() const { return U16(22); }
  std::int32_t SampleRate() const { return static_cast<std::int32_t>(U32(24)); }
  std::uint16_t BitsPerSample() const { return U16(34); }
  std::uint32_t DataSize() const { return U32(40); }
  std::int32_t SampleCount() const;
  const std::vector<std::int16_t>& Samples() const { return samples_; }
  const std::array<std::uint8_t, kWavHeaderSize>& Header() const { return header_; }

  // The format codes: rate first, then channels and width.
  int CheckFormat() const;

 private:
  std::uint16_t U16(std::size_t at) const { return plat::LoadLe16(&header_[at]); }
  std::uint32_t U32(std::size_t at) const { return plat::LoadLe32(&header_[at]); }
  void SetDataSize(std::uint32_t size);
  // The samples of n bytes from `at`; false when they cannot be read.
  template <class Bytes>
  bool TakeSamples(Bytes& bytes, std::uint64_t at, std::size_t n);
  template <class Bytes>
  int LoadWavFrom(Bytes& file);
  int Finish();

  std::array<std::uint8_t, kWavHeaderSize> header_{};
  std::vector<std::int16_t> samples_;
};

}  // namespace orla
