/*
 * Interprets and builds RIFF/WAVE headers in memory, without touching a file itself. A reader
 * checks the 12-byte head, then lets ChunkWalker turn each 8 bytes it fetches into a ChunkHead
 * while the walker's position moves on. A writer goes the other way, from PcmFormat and a data
 * size to the finished 44 bytes.
 */
#include "platform/wav.h"

#include <algorithm>
#include <cstring>

namespace plat::wav {

bool IsRiffWave(const std::uint8_t* head) {
  return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

bool ChunkHead::Is(std::string_view fourcc) const {
  return fourcc.size() == id.size() && std::memcmp(id.data(), fourcc.data(), id.size()) == 0;
}

// With size 100, body 44 and end 100 this gives 56; a body that starts past the end gives 0, not a
// negative count.
std::int64_t ChunkHead::SizeWithin(std::int64_t end) const {
  return std::max<std::int64_t>(0, std::min<std::int64_t>(size, end - body));
}

ChunkHead ChunkWalker::Take(const std::uint8_t* bytes) {
  ChunkHead head;
  std::memcpy(head.id.data(), bytes, head.id.size());
  head.size = LoadLe32(bytes + 4);
  head.body = pos_ + static_cast<std::int64_t>(kChunkHeadSize);
  // An odd chunk of 5 bytes with its body at 44 puts the next head at 50 under kEven and at 49
  // under kNone. The sum is 64-bit, so a stated size near 4 GiB does not wrap.
  const std::int64_t pad = padding_ == ChunkPadding::kEven ? (head.size & 1) : 0;
  pos_ = head.body + static_cast<std::int64_t>(head.size) + pad;
  return head;
}

PcmFormat PcmFormat::FromFmtBody(const std::uint8_t* body) {
  PcmFormat f;
  f.formatTag = LoadLe16(body);
  f.channels = LoadLe16(body + 2);
  f.sampleRate = LoadLe32(body + 4);
  f.byteRate = LoadLe32(body + 8);
  f.blockAlign = LoadLe16(body + 12);
  f.bitsPerSample = LoadLe16(body + 14);
  return f;
}

PcmFormat PcmFormat::Pcm16(std::uint16_t channels, std::uint32_t sampleRate) {
  PcmFormat f;
  f.channels = channels;
  f.sampleRate = sampleRate;
  // Two bytes per sample and channel: stereo at 44100 gives blocks of 4 bytes and 176400 bytes per
  // second.
  f.blockAlign = static_cast<std::uint16_t>(2 * channels);
  f.byteRate = sampleRate * f.blockAlign;
  return f;
}

// The first test also guards the second, whose addition would wrap to 0 for the largest 64-bit
// value. kMaxDataBytes is itself odd, so with its pad byte it no longer fits, and the largest
// accepted size is one less.
bool HeaderCanState(std::uint64_t dataBytes) {
  return dataBytes <= kMaxDataBytes && dataBytes + (dataBytes & 1) <= kMaxDataBytes;
}

std::optional<std::array<std::uint8_t, kCanonicalHeaderSize>> CanonicalHeader(const PcmFormat& f,
                                                                              std::uint64_t dataBytes) {
  if (!HeaderCanState(dataBytes)) return std::nullopt;
  const auto data = static_cast<std::uint32_t>(dataBytes);
  std::array<std::uint8_t, kCanonicalHeaderSize> h{};
  std::uint8_t* p = h.data();
  std::memcpy(p, "RIFF", 4);
  // The 36 is the header without the 8 bytes of "RIFF" and this field. A pad byte counts here but
  // not in the data size: 5 bytes of sound give 42 here and 5 there.
  StoreLe32(p + 4, 36 + data + (data & 1));
  std::memcpy(p + 8, "WAVEfmt ", 8);
  StoreLe32(p + 16, 16);
  StoreLe16(p + 20, f.formatTag);
  StoreLe16(p + 22, f.channels);
  StoreLe32(p + 24, f.sampleRate);
  StoreLe32(p + 28, f.byteRate);
  StoreLe16(p + 32, f.blockAlign);
  StoreLe16(p + 34, f.bitsPerSample);
  std::memcpy(p + 36, "data", 4);
  StoreLe32(p + 40, data);
  return h;
}

}  // namespace plat::wav
