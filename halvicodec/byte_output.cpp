/*
 * Collects bytes and hands them to the file once 65536 are held; without a file they stay in the
 * buffer.
 */
#include "byte_output.h"

namespace orla {

void ByteOutput::Write(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  buffer_.insert(buffer_.end(), p, p + n);
  if (file_ && buffer_.size() >= kChunk) Flush();
}

bool ByteOutput::Flush() {
  if (!file_ || buffer_.empty()) return !failed_;
  if (!failed_ && !file_->Write(buffer_.data(), buffer_.size())) failed_ = true;
  // Counted even after a failure, so Size() keeps advancing.
  written_ += static_cast<std::int64_t>(buffer_.size());
  buffer_.clear();
  return !failed_;
}

}  // namespace orla
