/*
 * Implements files, mappings and path helpers on POSIX calls. Open gives an empty File on any
 * failure, and the read and write methods then share Transfer, which repeats partial calls and
 * records errors in failed_. That flag stays set, so Close also reports an earlier failed
 * transfer. Methods that fail leave the system's reason in errno, where LastErrorText looks for
 * it, though later calls may overwrite it.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/system.h"

namespace plat {

File File::Open(const std::string& path, Mode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead: flags |= O_RDONLY; break;
    case Mode::kReadWrite: flags |= O_RDWR; break;
    case Mode::kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  if (path.empty()) return File();
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return File();
  struct stat st;
  // A folder can be opened read-only without an error, so it has to be turned away here.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return File();
  }
  return File(fd);
}

namespace {

// Moves n bytes with `step(done)` (a read or a write of what is left after
// `done` bytes): reads stop short at the end, writes do not.
template <class Step>
std::size_t Transfer(std::size_t n, bool reading, bool& failed, Step step) {
  std::size_t done = 0;
  while (done < n) {
    // For n = 10, a step that moves 4 bytes is followed by one for the 6 left, starting at done =
    // 4.
    const ssize_t r = step(done);
    if (r < 0 && errno == EINTR) continue;
    // Zero from a read is the end of the file. Zero from a write with bytes left counts as a
    // failure, as repeating it might never finish.
    if (r < 0 || (r == 0 && !reading)) {
      failed = true;
      break;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

}  // namespace

std::size_t File::Read(void* buffer, std::size_t n) {
  if (fd_ < 0) return 0;
  auto* p = static_cast<unsigned char*>(buffer);
  // With n = 0 no call is made, so a null buffer from an empty vector does no harm.
  return Transfer(n, true, failed_, [&](std::size_t done) { return ::read(fd_, p + done, n - done); });
}

std::size_t File::ReadAt(std::int64_t offset, void* buffer, std::size_t n) {
  if (fd_ < 0 || offset < 0) return 0;
  auto* p = static_cast<unsigned char*>(buffer);
  return Transfer(n, true, failed_, [&](std::size_t done) {
    // Each repeat computes its own offset, since pread does not move the file position.
    return ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
  });
}

bool File::Write(const void* data, std::size_t n) {
  if (fd_ < 0) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  return Transfer(n, false, failed_, [&](std::size_t done) { return ::write(fd_, p + done, n - done); }) == n;
}

bool File::WriteAt(std::int64_t offset, const void* data, std::size_t n) {
  if (fd_ < 0 || offset < 0) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  return Transfer(n, false, failed_, [&](std::size_t done) {
           return ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
         }) == n;
}

FileMapping::~FileMapping() {
  if (data_) ::munmap(data_, static_cast<std::size_t>(size_));
}

FileMapping::FileMapping(FileMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
  if (this != &other) {
    // The old mapping goes first, while data_ and size_ still describe it.
    if (data_) ::munmap(data_, static_cast<std::size_t>(size_));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

FileMapping FileMapping::Map(const File& file, std::uint64_t size) {
  FileMapping m;
  // mmap refuses a length of zero, so an empty file gets an empty mapping. The SIZE_MAX test
  // matters where size_t is narrower than 64 bits.
  if (!file || size == 0 || size > SIZE_MAX) return m;
  // MAP_SHARED puts the writes into the file itself, and the file must be open for reading and
  // writing. The mapping stays valid after the descriptor is closed.
  void* p = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, file.Descriptor(), 0);
  if (p == MAP_FAILED) return m;
  m.data_ = static_cast<std::uint8_t*>(p);
  m.size_ = size;
  return m;
}

bool File::Seek(std::int64_t offset) {
  return fd_ >= 0 && offset >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool File::SeekEnd(std::int64_t offset) {
  // The offset counts from the end: -4 stands four bytes before it, 0 at the end itself.
  return fd_ >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_END) >= 0;
}

std::int64_t File::Tell() const { return fd_ < 0 ? -1 : static_cast<std::int64_t>(::lseek(fd_, 0, SEEK_CUR)); }

std::int64_t File::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool File::Flush() { return fd_ >= 0 && ::fsync(fd_) == 0; }

bool File::Close() {
  if (fd_ < 0) return true;
  int r = ::close(fd_);
  // Cleared even when close fails: Linux has freed the number by then, and a second close could
  // hit a file opened since.
  fd_ = -1;
  return r == 0 && !failed_;
}

std::FILE* OpenStdioFile(const std::string& path, const char* mode) {
  return path.empty() || !mode ? nullptr : std::fopen(path.c_str(), mode);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::optional<std::int64_t> FileSize(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

bool RemoveFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool CopyFileBytes(const std::string& from, const std::string& to, bool failIfExists) {
  File in = File::Open(from, File::Mode::kRead);
  if (!in) return false;
  // With kCreateNew an existing destination fails at this open, before the clean-up below could
  // remove it.
  File out = File::Open(to, failIfExists ? File::Mode::kCreateNew : File::Mode::kCreate);
  if (!out) return false;
  std::vector<unsigned char> buf(1 << 16);
  bool ok = true;
  for (;;) {
    std::size_t n = in.Read(buf.data(), buf.size());
    // Checked before the count, because a read that fails at once also returns 0 and would pass
    // for the end of the file.
    if (in.Failed()) { ok = false; break; }
    if (n == 0) break;
    if (!out.Write(buf.data(), n)) { ok = false; break; }
  }
  ok = out.Close() && ok;
  if (!ok) RemoveFile(to);
  return ok;
}

bool IsReadOnly(const std::string& path) {
  struct stat st;
  // A path that cannot be examined counts as not read-only.
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

bool ClearAttributes(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  // The mask drops the file type bits and keeps the permissions: mode 0444 becomes 0644, with the
  // group's and others' bits unchanged.
  return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR) == 0;
}

std::string TempFolder() {
  const auto t = GetEnv("TMPDIR");
  std::string dir = (t && !t->empty()) ? *t : "/tmp";
  if (dir.back() != '/') dir.push_back('/');
  return dir;
}

std::string SiblingTempPath(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  // The process id keeps processes apart and the atomic counter keeps threads apart: "out.bin" in
  // process 42 first gives "out.bin.part42-0". Staying in the same folder lets a rename put the
  // file in place without a copy.
  return path + ".part" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace plat
