// A kernel lock on a lock file of its own, shared or exclusive, that the
// system drops with the process holding it: a killed holder never leaves
// a stale lock behind. The lock file also carries a line that names the
// holder, for a waiter to show.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

class FileLock {
 public:
  enum class Kind { kShared, kExclusive };
  enum class Result { kHeld, kBusy, kFailed };

  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens (creating) `path` and takes the lock: at once or kBusy when
  // another process holds it in a way that excludes this one (Try), or
  // waiting for it (Wait). kFailed with `error` set when the file cannot
  // be opened or locked at all.
  Result Try(const std::string& path, Kind kind, std::string* error = nullptr);
  Result Wait(const std::string& path, Kind kind, std::string* error = nullptr);

  bool Held() const { return held_; }
  explicit operator bool() const { return held_; }
  // Replaces the holder line with "pid N: what" (exclusive holders only).
  bool SetHolder(const std::string& what);
  // Clears the holder line and drops the lock.
  void Release();

  // The holder line of the lock file at `path`, empty when there is none.
  static std::string Holder(const std::string& path);

 private:
  Result Take(const std::string& path, Kind kind, bool wait, std::string* error);
  std::intptr_t handle_ = -1;  // a file descriptor, or a HANDLE on Windows
  bool held_ = false;
  bool exclusive_ = false;
};

}  // namespace plat
