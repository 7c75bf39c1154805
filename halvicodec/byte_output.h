// Buffered little-endian output to a file, or to memory when no file is
// given (tests, in-memory use).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/byte_order.h"
#include "platform/files.h"

namespace orla {

class ByteOutput {
 public:
  explicit ByteOutput(plat::File* file = nullptr) : file_(file) {}
  ~ByteOutput() { Flush(); }
  ByteOutput(const ByteOutput&) = delete;
  ByteOutput& operator=(const ByteOutput&) = delete;

  void Write(const void* data, std::size_t n);
  void WriteWord(std::uint16_t word) {
    std::uint8_t b[2];
    plat::StoreLe16(b, word);
    Write(b, 2);
  }
  // Hands buffered bytes to the file; false once any write has failed.
  bool Flush();
  bool Failed() const { return failed_; }
  // Bytes written so far (buffered ones included).
  std::int64_t Size() const { return written_ + static_cast<std::int64_t>(buffer_.size()); }
  // Everything written, in memory mode.
  const std::vector<std::uint8_t>& Bytes() const { return buffer_; }

 private:
  static constexpr std::size_t kChunk = 1 << 16;
  plat::File* file_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t written_ = 0;
  bool failed_ = false;
};

}  // namespace orla
