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
  std::uint16_t r = 0;
  for (int i = 0; i < 16; ++i)
    if (w & (1u << i)) r = static_cast<std::uint16_t>(r | (1u << (15 - i)));
  return r;
}

}  // namespace orla
