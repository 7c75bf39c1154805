#include "wav_header.h"

namespace toneshaper {

std::optional<std::array<std::uint8_t, kWavHeaderSize>> WavHeader::Serialize() const {
  return plat::wav::CanonicalHeader(*this, dataSize);
}

HeaderStatus ReadWavHeader(const std::string& path, WavInput& out) {
  out.file = plat::File::Open(path, plat::File::Mode::kRead);
  if (!out.file) return HeaderStatus::kCannotOpen;

  std::uint8_t h[36];
  if (out.file.Read(h, sizeof h) != sizeof h) return HeaderStatus::kDamaged;
  WavHeader& w = out.header;
  std::uint32_t fmtSize = plat::LoadLe32(&h[16]);
  static_cast<plat::wav::PcmFormat&>(w) = plat::wav::PcmFormat::FromFmtBody(&h[20]);
  w.fmtSize = 16;
  if (w.bitsPerSample != 16) return HeaderStatus::kNot16Bit;
  if (fmtSize < 16 || w.channels == 0 || w.sampleRate == 0) return HeaderStatus::kDamaged;

  // Chunks are skipped by their stated size alone (no pad byte for odd sizes);
  // the walk ends at "data" or where a head cannot be read.
  plat::wav::ChunkWalker walker(36 + static_cast<std::int64_t>(fmtSize - 16), plat::wav::ChunkPadding::kNone);
  auto readAt = [&](std::int64_t at, std::uint8_t* head) {
    return out.file.Seek(at) && out.file.Read(head, plat::wav::kChunkHeadSize) == plat::wav::kChunkHeadSize;
  };
  plat::wav::ChunkHead chunk;
  for (;;) {
    if (walker.Next(readAt, chunk) != plat::wav::ChunkWalker::Step::kChunk) return HeaderStatus::kDamaged;
    if (chunk.Is("data")) break;
  }
  w.dataSize = chunk.size;
  w.riffSize = w.dataSize + 36;
  out.perChannelCount = static_cast<std::uint64_t>(w.dataSize) * 8 / w.bitsPerSample / w.channels;
  return HeaderStatus::kOk;
}

}  // namespace toneshaper
