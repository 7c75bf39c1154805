#include "wav_header.h"

#include <cstring>

namespace toneshaper {
namespace {

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::array<std::uint8_t, kWavHeaderSize> WavHeader::Serialize() const {
  std::array<std::uint8_t, kWavHeaderSize> b{};
  std::memcpy(&b[0], "RIFF", 4);
  Put32(&b[4], riffSize);
  std::memcpy(&b[8], "WAVE", 4);
  std::memcpy(&b[12], "fmt ", 4);
  Put32(&b[16], fmtSize);
  Put16(&b[20], formatTag);
  Put16(&b[22], channels);
  Put32(&b[24], sampleRate);
  Put32(&b[28], byteRate);
  Put16(&b[32], blockAlign);
  Put16(&b[34], bitsPerSample);
  std::memcpy(&b[36], "data", 4);
  Put32(&b[40], dataSize);
  return b;
}

HeaderStatus ReadWavHeader(const std::string& path, WavInput& out) {
  out.file = plat::File::Open(path, plat::File::Mode::kRead);
  if (!out.file) return HeaderStatus::kCannotOpen;

  std::uint8_t h[36];
  if (out.file.Read(h, sizeof h) != sizeof h) return HeaderStatus::kDamaged;
  WavHeader& w = out.header;
  std::uint32_t fmtSize = Le32(&h[16]);
  w.formatTag = Le16(&h[20]);
  w.channels = Le16(&h[22]);
  w.sampleRate = Le32(&h[24]);
  w.byteRate = Le32(&h[28]);
  w.blockAlign = Le16(&h[32]);
  w.bitsPerSample = Le16(&h[34]);
  w.fmtSize = 16;
  if (w.bitsPerSample != 16) return HeaderStatus::kNot16Bit;
  if (fmtSize < 16 || w.channels == 0 || w.sampleRate == 0) return HeaderStatus::kDamaged;

  // Chunks are skipped by their stated size alone (no pad byte for odd sizes).
  std::int64_t pos = 36 + static_cast<std::int64_t>(fmtSize - 16);
  for (;;) {
    std::uint8_t chunk[8];
    if (!out.file.Seek(pos) || out.file.Read(chunk, sizeof chunk) != sizeof chunk) return HeaderStatus::kDamaged;
    std::uint32_t size = Le32(&chunk[4]);
    if (std::memcmp(chunk, "data", 4) == 0) {
      w.dataSize = size;
      break;
    }
    pos += 8 + static_cast<std::int64_t>(size);
  }
  w.riffSize = w.dataSize + 36;
  out.perChannelCount = static_cast<std::uint64_t>(w.dataSize) * 8 / w.bitsPerSample / w.channels;
  return HeaderStatus::kOk;
}

}  // namespace toneshaper
