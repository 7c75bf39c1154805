/*
 * Holds the shared decoder and carries out the operations that work on it as a whole: probing a
 * stream, rewinding it and converting it to a WAV file. Probing reads one header, keeps the format
 * it finds for later callers, then puts the file and the decoder back at the start. Conversion
 * takes that stored format for the WAV header, so a stream has to be opened before it is written.
 */
#include "decoder_state.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace quarn {

QuarnDecoderState& State() {
  static QuarnDecoderState state;
  return state;
}

std::int32_t Restart() {
  QuarnDecoderState& s = State();
  s.openResult = 0;
  s.segmentStartPending = 1;
  s.abFileStartPending = 1;
  s.abHeaderPresent = 0;
  if (s.streamFile.IsOpen()) {
    s.streamFile.Seek(0);
    std::uint8_t b[2] = {0, 0};
    if (s.streamFile.Read(b, 2) == 2 && (b[0] | (b[1] << 8)) == 0x0E1F) {
      s.streamFile.Seek(18);
      s.abHeaderPresent = 1;
    } else {
      s.streamFile.Seek(0);
    }
  }
  s.decoder.Reset();
  s.decoder.reader.mask = kStreamMask;
  // Set after Reset, which rewinds the bit reader: the 18 header bytes skipped above count as 18 x
  // 8 = 144 bits.
  if (s.abHeaderPresent) s.decoder.reader.totalBits = 144;
  return s.abHeaderPresent;
}

std::int32_t OpenStream(const std::string& path) {
  QuarnDecoderState& s = State();
  if (!s.streamFile.Open(path)) return -1;
  Restart();
  // The first word goes through the marker check, so a file that holds
  // only the end marker has no frame.
  FrameDecoder& d = s.decoder;
  std::int16_t result = 0;
  if (d.NextHeader() && d.header.layer == 2) {
    // The format fields change only when a Layer II header is found; after any other result they
    // keep their former values.
    result = 1;
    s.sampleRate = SampleRate(d.header);
    s.bitRate = BitRateKbps(d.header);
    s.channels = d.header.mode == 3 ? 1 : 2;
  }
  s.openResult = result;
  s.streamFile.Seek(0);
  d.Reset();
  return result;
}

std::int32_t CloseStream() { return State().streamFile.Close(); }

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
  // The header needs the sample count, which is known only after decoding, so 44 bytes are left
  // free for it.
  bool ok = wav.Seek(44);
  Restart();

  std::vector<std::uint8_t> buffer;
  // A flush comes at 64 KiB and a frame adds at most 2304 x 2 = 4608 bytes, so this capacity is
  // never outgrown.
  buffer.reserve(1 << 17);
  std::uint64_t samples = 0;
  FrameDecoder& d = s.decoder;
  for (;;) {
    int n = d.Decode();
    if (n < 0) break;
    const std::size_t at = buffer.size();
    buffer.resize(at + 2 * static_cast<std::size_t>(n));
    std::uint8_t* p = buffer.data() + at;
    for (int i = 0; i < n; ++i) {
      auto v = static_cast<std::uint16_t>(d.frame[i]);
      p[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
      p[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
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
  // Close comes first in the expression so that it runs even after a failed write.
  ok = wav.Close() && ok;
  if (!ok) return -1;
  cleanup.Release();
  return 0;
}

std::uint16_t RateCode(std::int32_t sampleRate) {
  switch (sampleRate) {
    case 16000: return 0;
    case 32000: return 1;
    case 22050: return 2;
    case 44100: return 3;
    case 24000: return 4;
    case 48000: return 5;
    // Rates outside the six, such as 12000, get a code that RateFromCode turns into -1.
    default: return 0xFFFF;
  }
}

std::int32_t RateFromCode(std::uint16_t code) {
  static constexpr std::int32_t kRates[6] = {16000, 32000, 22050, 44100, 24000, 48000};
  return code < 6 ? kRates[code] : -1;
}

// Converting a double outside the 32-bit range is undefined, so NaN and the limits are handled
// before the cast.
std::int32_t TruncToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace quarn
