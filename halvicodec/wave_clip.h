// The reader of an input file: a 44-byte canonical WAV header image and the
// samples, either held in memory or read from the file as they are needed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/wav.h"
#include "sample_source.h"

namespace orla {

enum WaveResult : int {
  kWaveOk = 0,
  kWaveCannotOpen = 1,
  kWaveNotMono16 = 2,
  kWaveBadRate = 3,
  kWaveScrambledCannotOpen = 4,
};

inline constexpr std::size_t kWavHeaderSize = plat::wav::kCanonicalHeaderSize;

class WaveClip final : public SampleSource {
 public:
  int LoadWav(const std::string& path);
  int LoadScrambledWav(const std::string& path);
  // The readers that keep the file open and leave its samples there: they
  // are read (and unscrambled) piece by piece through the SampleSource
  // operations, so memory stays the same for any length.
  int OpenWav(const std::string& path);
  int OpenScrambledWav(const std::string& path);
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

  // The samples in order, from memory or from the open file.
  std::int64_t Count() const override;
  void Seek(std::int64_t index) override;
  std::size_t Read(std::int16_t* dst, std::size_t n) override;
  bool Failed() const override { return failed_; }

 private:
  std::uint16_t U16(std::size_t at) const { return plat::LoadLe16(&header_[at]); }
  std::uint32_t U32(std::size_t at) const { return plat::LoadLe32(&header_[at]); }
  void SetDataSize(std::uint32_t size);
  // The samples of n bytes from `at`; false when they cannot be read.
  template <class Bytes>
  bool TakeSamples(Bytes& bytes, std::uint64_t at, std::size_t n);
  template <class Bytes>
  int LoadWavFrom(Bytes& file, bool takeSamples);
  int Finish();
  void Reset();
  // Reads the piece of data bytes that starts at byte `at`.
  bool FillPiece(std::uint64_t at);

  std::array<std::uint8_t, kWavHeaderSize> header_{};
  std::vector<std::int16_t> samples_;

  // Streaming from the file.
  plat::File file_;
  std::uint64_t dataStart_ = 0;  // file offset of the first sample byte
  bool scrambled_ = false;
  std::vector<std::uint8_t> piece_;
  std::uint64_t pieceStart_ = 0;  // data byte offset of piece_[0]
  std::int64_t position_ = 0;
  bool failed_ = false;
};

}  // namespace orla
