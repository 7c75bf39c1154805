// RIFF/WAVE files: the chunk walk that readers share and the canonical
// 44-byte PCM header that writers put in front of their samples. Each
// reader keeps its own tolerance; what they have in common lives here.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/byte_order.h"

namespace plat::wav {

inline constexpr std::size_t kRiffHeadSize = 12;   // "RIFF", size, "WAVE"
inline constexpr std::size_t kChunkHeadSize = 8;   // id, size
inline constexpr std::size_t kCanonicalHeaderSize = 44;
// The most sound data a header can state: the RIFF size (36 more) is 32-bit.
inline constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFu - 36;

// True when the 12 bytes start a RIFF WAVE file.
bool IsRiffWave(const std::uint8_t* head);

struct ChunkHead {
  std::array<std::uint8_t, 4> id{};
  std::uint32_t size = 0;   // as the file states it
  std::int64_t body = 0;    // offset of the chunk's first byte

  bool Is(std::string_view fourcc) const;
  // The stated size, cut to what lies before `end`.
  std::int64_t SizeWithin(std::int64_t end) const;
};

// Whether an odd-sized chunk is followed by a pad byte. The standard says
// yes; some readers of the system step by the stated size alone.
enum class ChunkPadding { kEven, kNone };

// Steps from chunk head to chunk head by the stated sizes. It only reads
// heads; what a reader does with a chunk's body is its own business.
class ChunkWalker {
 public:
  enum class Step { kChunk, kEnd, kReadFailed };

  // `first`: the offset of the first head; `end`: the file's length (no
  // head is read that would not fit before it).
  ChunkWalker(std::int64_t first, std::int64_t end, ChunkPadding padding)
      : pos_(first), end_(end), padding_(padding) {}
  // A walk for a reader that learns the end from a failing read.
  ChunkWalker(std::int64_t first, ChunkPadding padding)
      : ChunkWalker(first, std::numeric_limits<std::int64_t>::max(), padding) {}

  // Reads the next head through `readAt(offset, bytes)` (8 bytes, true on
  // success) and moves past its chunk.
  template <class ReadAt>
  Step Next(ReadAt&& readAt, ChunkHead& head) {
    if (pos_ > end_ - static_cast<std::int64_t>(kChunkHeadSize)) return Step::kEnd;
    std::uint8_t bytes[kChunkHeadSize];
    if (!readAt(pos_, bytes)) return Step::kReadFailed;
    head = Take(bytes);
    return Step::kChunk;
  }

 private:
  ChunkHead Take(const std::uint8_t* bytes);

  std::int64_t pos_;
  std::int64_t end_;
  ChunkPadding padding_;
};

// What the fmt chunk of a canonical header says.
struct PcmFormat {
  std::uint16_t formatTag = 1;
  std::uint16_t channels = 1;
  std::uint32_t sampleRate = 0;
  std::uint32_t byteRate = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 16;

  // 16-bit PCM: the byte rate and block size follow from the rest.
  static PcmFormat Pcm16(std::uint16_t channels, std::uint32_t sampleRate);
  // The first 16 bytes of a fmt chunk's body, as they stand (unchecked).
  static PcmFormat FromFmtBody(const std::uint8_t* body);
};

// Whether a header can state `dataBytes` of sound data (and its pad byte).
bool HeaderCanState(std::uint64_t dataBytes);

// The 44-byte header for `dataBytes` of sound data; nothing when the sizes
// do not fit it. A writer that gets nothing fails and leaves no file.
std::optional<std::array<std::uint8_t, kCanonicalHeaderSize>> CanonicalHeader(const PcmFormat& format,
                                                                              std::uint64_t dataBytes);

}  // namespace plat::wav
