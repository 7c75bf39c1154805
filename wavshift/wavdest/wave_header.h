// The canonical 44-byte RIFF WAVE header of a PCM stream.
#pragma once

#include <array>
#include <cstdint>

#include "platform/mediagraph/dshow.h"

namespace wavdest {

inline constexpr std::size_t kHeaderBytes = 44;

// `dataBytes` is the size of the sound data (without its pad byte); sizes
// that do not fit 32 bits are held at the largest value.
std::array<std::uint8_t, kHeaderBytes> WaveHeader(const mg::WAVEFORMATEX& format, std::uint64_t dataBytes);

}  // namespace wavdest
