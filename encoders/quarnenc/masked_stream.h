// Writes a Layer II byte stream as the player stores it: 16-bit words,
// first byte high, XORed with the stream mask, closed by the end marker.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace quarnenc {

inline constexpr std::uint16_t kStreamMask = 0x9E37;
// The two words that end a stream, before masking.
inline constexpr std::uint16_t kEndMarker[2] = {0xFFFD, 0xE1F6};

class MaskedStreamWriter {
 public:
  // With `masked` false the bytes pass through unchanged and Finish adds
  // nothing: a plain Layer II file.
  MaskedStreamWriter(plat::File& out, bool masked) : out_(out), masked_(masked) {}

  bool Write(const std::uint8_t* data, std::size_t n);
  // Pads an odd stream to whole words and appends the end marker.
  bool Finish();

  std::uint64_t bytesWritten() const { return position_; }

 private:
  plat::File& out_;
  bool masked_;
  std::uint64_t position_ = 0;
};

}  // namespace quarnenc
