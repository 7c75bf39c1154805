/*
 * Hands a lock from one object to another and takes new ones, giving up the current hold first;
 * Try and Wait differ only in the flag they pass to Take.
 */
#include "platform/file_lock.h"

#include <utility>

namespace plat {

FileLock::~FileLock() { Release(); }

// The source is left with handle -1 and nothing held, so its destructor cannot release the lock
// that moved.
FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      held_(std::exchange(other.held_, false)),
      exclusive_(std::exchange(other.exclusive_, false)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  // Without this test, a self-move would release the lock it should keep.
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, -1);
    held_ = std::exchange(other.held_, false);
    exclusive_ = std::exchange(other.exclusive_, false);
  }
  return *this;
}

FileLock::Result FileLock::Try(const std::string& path, Kind kind, std::string* error) {
  Release();
  return Take(path, kind, false, error);
}

FileLock::Result FileLock::Wait(const std::string& path, Kind kind, std::string* error) {
  Release();
  return Take(path, kind, true, error);
}

}  // namespace plat
