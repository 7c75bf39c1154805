/*
 * Copies the format fields into the platform's PcmFormat and returns CanonicalHeader's result as
 * it is, including an empty one.
 */
#include "wavshift/wavdest/wave_header.h"

namespace wavdest {

std::optional<std::array<std::uint8_t, kHeaderBytes>> WaveHeader(const mg::WAVEFORMATEX& f, std::uint64_t dataBytes) {
  const plat::wav::PcmFormat format{f.wFormatTag,      f.nChannels,   f.nSamplesPerSec,
                                    f.nAvgBytesPerSec, f.nBlockAlign, f.wBitsPerSample};
  return plat::wav::CanonicalHeader(format, dataBytes);
}

}  // namespace wavdest
