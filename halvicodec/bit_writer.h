// Packs bit fields least significant bit first into 16-bit words.
#pragma once

#include <cstdint>

#include "byte_output.h"

namespace orla {

class BitWriter {
 public:
  explicit BitWriter(ByteOutput& out) : out_(out) {}

  // Appends the low `count` bits of value (count 1..16), lowest first.
  void Write(std::uint32_t value, int count) {
    value &= count >= 16 ? 0xFFFFu : ((1u << count) - 1u);
    buffer_ = static_cast<std::uint16_t>(buffer_ | (value << held_));
    if (count < 16 - held_) {
      held_ = static_cast<std::uint16_t>(held_ + count);
      return;
    }
    out_.WriteWord(buffer_);
    buffer_ = static_cast<std::uint16_t>(value >> (16 - held_));
    held_ = static_cast<std::uint16_t>(held_ + count - 16);
  }

  // Writes a partly filled word (zero high bits) and starts afresh.
  void Flush() {
    if (held_ > 0) out_.WriteWord(buffer_);
    buffer_ = 0;
    held_ = 0;
  }

  int Held() const { return held_; }

 private:
  ByteOutput& out_;
  std::uint16_t buffer_ = 0;
  std::uint16_t held_ = 0;
};

// Bit i moves to bit 15 - i.
constexpr std::uint16_t ReverseBits16(std::uint16_t w) {
  std::uint32_t v = w;
  v = ((v >> 1) & 0x5555u) | ((v & 0x5555u) << 1);
  v = ((v >> 2) & 0x3333u) | ((v & 0x3333u) << 2);
  v = ((v >> 4) & 0x0F0Fu) | ((v & 0x0F0Fu) << 4);
  v = ((v >> 8) & 0x00FFu) | ((v & 0x00FFu) << 8);
  return static_cast<std::uint16_t>(v);
}

}  // namespace orla
