// The parts of the file layer that every platform shares.
#include "platform/files.h"

#include "platform/interrupts.h"

#include <cerrno>
#include <cstring>

namespace plat {

File::~File() { Close(); }

// The source is left with -1, so its destructor has nothing to close and the descriptor keeps one
// owner. Its failed_ flag stays as it was.
File::File(File&& o) noexcept : fd_(o.fd_), failed_(o.failed_) { o.fd_ = -1; }

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    // The descriptor held so far is closed first, as overwriting fd_ would leak it. The result of
    // that close is dropped.
    Close();
    fd_ = o.fd_;
    failed_ = o.failed_;
    o.fd_ = -1;
  }
  return *this;
}

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
  File f = File::Open(path, File::Mode::kRead);
  if (!f) return std::nullopt;
  std::int64_t size = f.Size();
  if (size < 0) return std::nullopt;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  std::size_t got = f.Read(data.data(), data.size());
  if (f.Failed()) return std::nullopt;
  // A file that shrank after Size() gives a short read without Failed(), and the vector is cut to
  // what arrived.
  data.resize(got);
  return data;
}

bool WriteWholeFile(const std::string& path, const void* data, std::size_t n) {
  File f = File::Open(path, File::Mode::kCreate);
  if (!f) return false;
  bool ok = f.Write(data, n);
  // Close() stands on the left so that it runs even after a failed write; its own failure also
  // makes the call fail.
  ok = f.Close() && ok;
  if (!ok) {
    const int reason = errno;  // kept for LastErrorText
    // Opening with kCreate has already emptied an older file of this name, so a failure here
    // leaves neither the old content nor a partial new one.
    RemoveFile(path);
    errno = reason;
  }
  return ok;
}

std::string LastErrorText() { return std::strerror(errno); }

std::optional<std::string> WriteProbe(const std::string& path) {
  const std::vector<std::uint8_t> block(64 * 1024, 0);
  const std::string probe = SiblingTempPath(path);
  if (!WriteWholeFile(probe, block.data(), block.size())) return LastErrorText();
  RemoveFile(probe);
  return std::nullopt;
}

std::string_view BaseName(std::string_view path) {
  std::size_t p = path.find_last_of("/\\");
  // "a/b.txt" gives "b.txt", and "a/" gives an empty name. The result is a view into the caller's
  // text and must not outlive it.
  return p == std::string_view::npos ? path : path.substr(p + 1);
}

std::string_view DirName(std::string_view path) {
  std::size_t p = path.find_last_of("/\\");
  return p == std::string_view::npos ? std::string_view() : path.substr(0, p + 1);
}

std::string_view Extension(std::string_view path) {
  // Only the base name is searched, so the dot in "a.d/file" is not taken for an extension;
  // "x.tar.gz" gives "gz".
  std::string_view base = BaseName(path);
  std::size_t p = base.find_last_of('.');
  return p == std::string_view::npos ? std::string_view() : base.substr(p + 1);
}

TempFile::TempFile(std::string path, Interrupts interrupts) : TempFile(std::move(path), std::string(), interrupts) {}

TempFile::TempFile(std::string path, std::string destination, Interrupts interrupts)
    : path_(std::move(path)), destination_(std::move(destination)), onInterrupt_(interrupts == Interrupts::kRemove) {
  if (onInterrupt_ && !path_.empty()) RemoveOnInterrupt(path_);
}

TempFile TempFile::Beside(std::string destination, Interrupts interrupts) {
  std::string path = SiblingTempPath(destination);
  return TempFile(std::move(path), std::move(destination), interrupts);
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)),
      destination_(std::move(other.destination_)),
      onInterrupt_(other.onInterrupt_),
      committed_(other.committed_) {
  // A moved-from string may still hold text; clearing it keeps this destructor from removing the
  // file that the new object now guards. The interrupt registration goes by the path's text and
  // carries over untouched.
  other.path_.clear();
}

TempFile::~TempFile() {
  if (path_.empty()) return;
  // Removed before it is forgotten, so an interrupt in between still finds the path registered.
  RemoveFile(path_);
  if (onInterrupt_) ForgetOnInterrupt(path_);
}

bool TempFile::Commit() {
  if (committed_) return true;
  if (path_.empty() || destination_.empty() || !RenameFile(path_, destination_)) return false;
  // Only after the rename has succeeded: a failed one keeps path_, and the destructor still
  // removes the file.
  Release();
  committed_ = true;
  return true;
}

void TempFile::Release() {
  if (onInterrupt_ && !path_.empty()) ForgetOnInterrupt(path_);
  path_.clear();
}

}  // namespace plat
