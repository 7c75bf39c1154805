#include "stream_file.h"

#include <cstring>

namespace quarn {

namespace {
constexpr std::size_t kBufferSize = 1 << 16;
}

bool StreamFile::Open(const std::string& path) {
  Close();
  file_ = plat::File::Open(path, plat::File::Mode::kRead);
  pos_ = end_ = 0;
  atEnd_ = false;
  if (!file_.IsOpen()) return false;
  buffer_.resize(kBufferSize);
  return true;
}

int StreamFile::Close() {
  pos_ = end_ = 0;
  atEnd_ = false;
  if (!file_.IsOpen()) return 0;
  return file_.Close() ? 0 : -1;
}

bool StreamFile::Seek(std::int64_t offset) {
  pos_ = end_ = 0;
  atEnd_ = false;
  if (!file_.IsOpen() || offset < 0) return false;
  return file_.Seek(offset);
}

bool StreamFile::Fill() {
  // Keep an unread odd byte in front of the new data.
  std::size_t keep = end_ - pos_;
  if (keep > 0) std::memmove(buffer_.data(), buffer_.data() + pos_, keep);
  pos_ = 0;
  end_ = keep;
  if (!file_.IsOpen() || atEnd_) return false;
  const std::size_t wanted = buffer_.size() - keep;
  const std::size_t got = file_.Read(buffer_.data() + keep, wanted);
  end_ += got;
  // A short read is the end of the file (or a failed read): a damaged
  // frame reads on past the end a word at a time, and each of those words
  // would otherwise ask the system again.
  if (got < wanted) atEnd_ = true;
  return got > 0;
}

bool StreamFile::ReadWordSlow(std::uint16_t& word) {
  Fill();
  if (end_ - pos_ < 2) {
    pos_ = end_;  // a lone final byte is dropped
    return false;
  }
  // At least two bytes are buffered now, so the inline path succeeds and does not come back here.
  return ReadWord(word);
}

std::size_t StreamFile::Read(void* out, std::size_t n) {
  auto* dst = static_cast<std::uint8_t*>(out);
  std::size_t done = 0;
  while (done < n) {
    if (pos_ == end_ && !Fill()) break;
    std::size_t take = end_ - pos_;
    if (take > n - done) take = n - done;
    std::memcpy(dst + done, buffer_.data() + pos_, take);
    pos_ += take;
    done += take;
  }
  return done;
}

}  // namespace quarn
