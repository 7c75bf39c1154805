// Reads bit fields least significant bit first from 16-bit little-endian
// words. Past the end of the input it supplies zero bits and says so, since
// the format itself has no length field to stop a damaged stream.
#pragma once

#include <cstdint>

#include "halvicodec/g7221/g7221.h"
#include "platform/byte_order.h"

namespace orla {

class BitReader : public g7221::BitSource {
 public:
  // `position` is the byte offset of the next unread word; it advances by 2
  // per word read.
  BitReader(const std::uint8_t* input, std::int64_t inputLength, std::int64_t& position)
      : input_(input), length_(inputLength), position_(position) {}

  // Reads a segment's first word.
  void Start() {
    word_ = NextWord();
    used_ = 0;
  }

  // The next `count` bits (1..16), the first in bit 0.
  std::uint32_t Read(int count) {
    const int left = 16 - used_;
    if (left >= count) {
      std::uint32_t r = (static_cast<std::uint32_t>(word_) >> used_) & Mask(count);
      used_ = static_cast<std::uint16_t>(used_ + count);
      return r;
    }
    std::uint32_t low = static_cast<std::uint32_t>(word_) >> used_;
    std::uint16_t next = NextWord();
    std::uint32_t high = (static_cast<std::uint32_t>(next) & Mask(count - left)) << left;
    word_ = next;
    used_ = static_cast<std::uint16_t>(count - left);
    return low | high;
  }

  int NextBit() override { return static_cast<int>(Read(1)); }

  // True once a read needed a word beyond the end of the input.
  bool Exhausted() const { return exhausted_; }

 private:
  static constexpr std::uint32_t Mask(int n) { return n >= 16 ? 0xFFFFu : ((1u << n) - 1u); }

  std::uint16_t NextWord() {
    if (position_ < 0 || position_ + 2 > length_) {
      exhausted_ = true;
      return 0;
    }
    const std::uint8_t* p = input_ + position_;
    position_ += 2;
    return plat::LoadLe16(p);
  }

  const std::uint8_t* input_;
  std::int64_t length_;
  std::int64_t& position_;
  std::uint16_t word_ = 0;
  std::uint16_t used_ = 0;
  bool exhausted_ = false;
};

}  // namespace orla
