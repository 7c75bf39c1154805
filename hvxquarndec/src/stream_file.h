// The open MRC or A-B file, read through a buffer of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/files.h"

namespace quarn {

class StreamFile {
 public:
  bool Open(const std::string& path);
  // 0 when the close succeeded or nothing was open, -1 otherwise.
  int Close();
  bool IsOpen() const { return file_.IsOpen(); }

  bool Seek(std::int64_t offset);
  // Up to n bytes; fewer only at the end of the file or on a read error.
  std::size_t Read(void* out, std::size_t n);

  // Two bytes, first byte high; false when fewer than two remain.
  bool ReadWord(std::uint16_t& word) {
    if (end_ - pos_ >= 2) {
      word = plat::LoadBe16(buffer_.data() + pos_);
      pos_ += 2;
      return true;
    }
    return ReadWordSlow(word);
  }

  std::int64_t Size() const { return file_.Size(); }

  // The next n bytes without consuming them (n up to the buffer size), or
  // nullptr when the file ends first.
  const std::uint8_t* Peek(std::size_t n) {
    if (end_ - pos_ < n) {
      Fill();
      if (end_ - pos_ < n) return nullptr;
    }
    return buffer_.data() + pos_;
  }
  void Consume(std::size_t n) { pos_ += n; }

 private:
  bool ReadWordSlow(std::uint16_t& word);
  bool Fill();

  plat::File file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;  // the last read came short: no more until a seek
};

}  // namespace quarn
