// The canonical 44-byte RIFF/WAVE PCM header and the tolerant header reader.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/wav.h"

namespace toneshaper {

inline constexpr std::size_t kWavHeaderSize = plat::wav::kCanonicalHeaderSize;
// The most 16-bit samples whose size a header can state.
inline constexpr std::uint64_t kMaxWavSamples = plat::wav::kMaxDataBytes / 2;

// The header as this library writes it (16 kHz mono unless set): the RIFF
// and fmt sizes are the canonical ones, whatever the input stated.
struct WavHeader : plat::wav::PcmFormat {
  WavHeader() : PcmFormat(Pcm16(1, 16000)) {}

  std::uint32_t riffSize = 36;
  std::uint32_t fmtSize = 16;
  std::uint32_t dataSize = 0;

  // Nothing when the data size cannot be stated.
  std::optional<std::array<std::uint8_t, kWavHeaderSize>> Serialize() const;
};

enum class HeaderStatus {
  kOk,
  kCannotOpen,
  kNot16Bit,
  kDamaged,  // short header, short fmt chunk, no data chunk, zero channels or rate
};

// An opened WAV file positioned at its first data byte, with what its header
// says about the samples.
struct WavInput {
  plat::File file;
  WavHeader header;                 // normalised: fmt size 16, RIFF size = data + 36
  std::uint64_t perChannelCount = 0;
};

// Opens `path` and reads its header: fields at their canonical offsets, the
// fmt chunk's extra bytes skipped, then chunks walked up to "data".
HeaderStatus ReadWavHeader(const std::string& path, WavInput& out);

}  // namespace toneshaper
