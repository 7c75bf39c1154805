/*
 * Decodes the open stream frame by frame into a buffer that is flushed to the WAV file whenever it
 * reaches 64 KiB. The header is written last, as its sizes depend on the final sample count.
 * Failures gather in `ok`, and the file is kept only if it is still true at the end.
 */
#include "wav_output.h"

#include <bit>
#include <cstring>
#include <vector>

#include "decoder_state.h"
#include "platform/files.h"
#include "platform/wav.h"

namespace quarn {

std::int32_t WriteWav(const std::string& path) {
  QuarnDecoderState& s = State();
  plat::File wav = plat::File::Open(path, plat::File::Mode::kCreate);
  if (!wav.IsOpen()) return -1;
  plat::TempFile cleanup(path);
  // Leaves room for the header, which is filled in after the sound.
  bool ok = wav.Seek(plat::wav::kCanonicalHeaderSize);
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
      for (int i = 0; i < n; ++i) plat::StoreLe16(p + 2 * i, static_cast<std::uint16_t>(d.frame[i]));
    }
    samples += static_cast<std::uint64_t>(n);
    // `samples` counts all channels at two bytes each: a stereo frame adds 2304 samples, or 4608
    // bytes.
    if (!plat::wav::HeaderCanState(samples * 2)) {
      ok = false;  // no more sound than the header can state
      break;
    }
    if (buffer.size() >= (1u << 16)) {
      ok = ok && wav.Write(buffer.data(), buffer.size());
      buffer.clear();
    }
  }
  if (!buffer.empty()) ok = ok && wav.Write(buffer.data(), buffer.size());

  const auto header = plat::wav::CanonicalHeader(
      plat::wav::PcmFormat::Pcm16(static_cast<std::uint16_t>(s.channels), static_cast<std::uint32_t>(s.sampleRate)),
      samples * 2);
  ok = ok && header && wav.Seek(0) && wav.Write(header->data(), header->size());
  // Close() stands first so that it runs even after an earlier failure.
  ok = wav.Close() && ok;
  if (!ok) return -1;
  cleanup.Release();
  return 0;
}

}  // namespace quarn
