/*
 * Takes a flock on a lock file and keeps its descriptor in handle_, as closing that descriptor
 * gives the lock up. Take sets the members only once the lock is granted; SetHolder and Release
 * then work through the same descriptor. Holder opens the file separately and takes no lock, so it
 * can read the line while another process holds it.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {

FileLock::Result FileLock::Take(const std::string& path, Kind kind, bool wait, std::string* error) {
  const auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + " " + path + ": " + std::strerror(errno);
    return Result::kFailed;
  };
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // Another user's lock file can still be shared for reading.
  if (fd < 0 && errno == EACCES && kind == Kind::kShared) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("cannot open the lock file");
  const int how = (kind == Kind::kExclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
  int r;
  // A signal can break off a waiting flock; that is no failure, so it is asked again.
  do r = ::flock(fd, how);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    // close() may change errno, which both the busy test and the error text need.
    const int why = errno;
    ::close(fd);
    if (why == EWOULDBLOCK) return Result::kBusy;
    errno = why;
    return fail("cannot lock");
  }
  handle_ = fd;
  held_ = true;
  exclusive_ = kind == Kind::kExclusive;
  return Result::kHeld;
}

bool FileLock::SetHolder(const std::string& what) {
  if (!held_ || !exclusive_) return false;
  const std::string line = "pid " + std::to_string(::getpid()) + ": " + what + "\n";
  const int fd = static_cast<int>(handle_);
  // Emptied first, or a shorter line would leave the tail of a longer one behind it.
  return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size());
}

void FileLock::Release() {
  if (handle_ < 0) return;
  // The line is cleared while the lock is still held; after the close it could be the next
  // holder's line.
  const int fd = static_cast<int>(handle_);
  // The line would name a holder that is gone.
  const bool cleared = !(held_ && exclusive_) || ::ftruncate(fd, 0) == 0;
  static_cast<void>(cleared);
  ::close(fd);  // drops the lock
  handle_ = -1;
  held_ = exclusive_ = false;
}

std::string FileLock::Holder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[256];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  ::close(fd);
  if (n <= 0) return {};
  // pread adds no terminator, so the count sets the length. A line longer than the buffer comes
  // back cut to 256 bytes.
  std::string line(buffer, static_cast<std::size_t>(n));
  line = line.substr(0, line.find('\n'));
  return line;
}

}  // namespace plat
