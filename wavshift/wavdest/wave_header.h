// The canonical 44-byte RIFF WAVE header of a PCM stream.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/mediagraph/dshow.h"
#include "platform/wav.h"

namespace wavdest {

inline constexpr std::size_t kHeaderBytes = plat::wav::kCanonicalHeaderSize;

// `dataBytes` is the size of the sound data (without its pad byte); nothing
// when the header cannot state it.
std::optional<std::array<std::uint8_t, kHeaderBytes>> WaveHeader(const mg::WAVEFORMATEX& format,
                                                                  std::uint64_t dataBytes);

}  // namespace wavdest
