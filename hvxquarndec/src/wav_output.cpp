#include "wav_output.h"

#include <bit>
#include <cstring>
#include <vector>

#include "decoder_state.h"
#include "platform/files.h"

namespace quarn {

namespace {

void PutLE(std::uint8_t* p, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::int32_t WriteWav(const std::string& path) {
  QuarnDecoderState& s = State();
  plat::File wav = plat::File::Open(path, plat::File::Mode::kCreate);
  if (!wav.IsOpen()) return -1;
  plat::RemoveOnFailure cleanup(path);
  bool ok = wav.Seek(44);
  Restart();

  std::vector<std::uint8_t> buffer;
  buffer.reserve(1 << 17);
  std::uint64_t samples = 0;
  FrameDecoder& d = s.decoder;
  for (;;) {
    int n = d.Decode();
    if (n < 0) break;
    const std::size_t at = buffer.size();
    buffer.resize(at + 2 * static_cast<std::size_t>(n));
    std::uint8_t* p = buffer.data() + at;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, d.frame, 2 * static_cast<std::size_t>(n));
    } else {
      for (int i = 0; i < n; ++i) {
        auto v = static_cast<std::uint16_t>(d.frame[i]);
        p[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        p[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
      }
    }
    samples += static_cast<std::uint64_t>(n);
    if (buffer.size() >= (1u << 16)) {
      ok = ok && wav.Write(buffer.data(), buffer.size());
      buffer.clear();
    }
  }
  if (!buffer.empty()) ok = ok && wav.Write(buffer.data(), buffer.size());

  const auto dataBytes = static_cast<std::uint32_t>(samples * 2);
  const auto channels = static_cast<std::uint32_t>(s.channels);
  const auto rate = static_cast<std::uint32_t>(s.sampleRate);
  std::uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  PutLE(h + 4, dataBytes + 36, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLE(h + 16, 16, 4);
  PutLE(h + 20, 1, 2);
  PutLE(h + 22, channels, 2);
  PutLE(h + 24, rate, 4);
  PutLE(h + 28, 16 * channels * rate / 8, 4);
  PutLE(h + 32, 16 * channels / 8, 2);
  PutLE(h + 34, 16, 2);
  std::memcpy(h + 36, "data", 4);
  PutLE(h + 40, dataBytes, 4);
  ok = ok && wav.Seek(0) && wav.Write(h, sizeof h);
  ok = wav.Close() && ok;
  if (!ok) return -1;
  cleanup.Release();
  return 0;
}

}  // namespace quarn
