/*
 * Locks a file between processes and lets the exclusive holder leave a line saying who it is. Take
 * opens the file and locks one byte far behind its contents; SetHolder then writes the line at the
 * start, which Holder can read without taking the lock. Release empties the file if the lock was
 * exclusive, unlocks and closes.
 */
#include "platform/file_lock.h"

#include <windows.h>

#include "platform/win32/win_strings.h"

namespace plat {

namespace {

// One byte far past any holder line: Windows locks are mandatory, and a
// lock over the line would keep waiters from reading it.
OVERLAPPED LockedByte() {
  OVERLAPPED at{};
  at.Offset = 0;
  // OffsetHigh counts steps of 4 GiB, which puts the byte at 2^62. Windows allows a lock past the
  // end of a file and does not grow it. Take and Release both use this function because an unlock
  // must name exactly the range that was locked.
  at.OffsetHigh = 0x40000000;
  return at;
}

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::string LastError() {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 GetLastError(), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = text ? win::Ansi(text) : std::string("error ") + std::to_string(GetLastError());
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
  return out;
}

}  // namespace

FileLock::Result FileLock::Take(const std::string& path, Kind kind, bool wait, std::string* error) {
  const auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + " " + path + ": " + LastError();
    return Result::kFailed;
  };
  HANDLE h = CreateFileW(win::Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // A shared lock needs no write access, so a file that may only be read can still be locked this
  // way, provided it exists already.
  if (h == INVALID_HANDLE_VALUE && kind == Kind::kShared)
    h = CreateFileW(win::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail("cannot open the lock file");
  DWORD flags = kind == Kind::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if (!wait) flags |= LOCKFILE_FAIL_IMMEDIATELY;
  OVERLAPPED at = LockedByte();
  // The handle was opened without the overlapped flag, so with wait set the call blocks until the
  // lock is granted; the structure only carries the offset.
  if (!LockFileEx(h, flags, 0, 1, 0, &at)) {
    const DWORD why = GetLastError();
    if (why == ERROR_LOCK_VIOLATION || why == ERROR_IO_PENDING) {
      CloseHandle(h);
      return Result::kBusy;
    }
    // The message is built before CloseHandle, which could change the last error that it reports.
    const Result r = fail("cannot lock");
    CloseHandle(h);
    return r;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  held_ = true;
  exclusive_ = kind == Kind::kExclusive;
  return Result::kHeld;
}

bool FileLock::SetHolder(const std::string& what) {
  // Shared holders may be several at once, so only an exclusive one may write the line.
  if (!held_ || !exclusive_) return false;
  const std::string line = "pid " + std::to_string(GetCurrentProcessId()) + ": " + what + "\n";
  HANDLE h = AsHandle(handle_);
  DWORD written = 0;
  // Cutting the file to nothing first keeps the tail of a longer old line from showing behind the
  // new one.
  return SetFilePointer(h, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(h) &&
         WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
}

void FileLock::Release() {
  // Once released, the handle is -1 and another call does nothing.
  if (handle_ == -1) return;
  HANDLE h = AsHandle(handle_);
  // The line is erased while the lock is still held; after the unlock it could already be the next
  // holder's.
  if (held_) {
    // The line would name a holder that is gone.
    if (exclusive_ && SetFilePointer(h, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER) SetEndOfFile(h);
    OVERLAPPED at = LockedByte();
    UnlockFileEx(h, 0, 1, 0, &at);
  }
  CloseHandle(h);
  handle_ = -1;
  held_ = exclusive_ = false;
}

// Gives an empty string when the file is missing, unreadable or empty, and otherwise its first
// line, cut at 256 bytes.
std::string FileLock::Holder(const std::string& path) {
  HANDLE h = CreateFileW(win::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  char buffer[256];
  DWORD n = 0;
  const bool ok = ReadFile(h, buffer, sizeof buffer, &n, nullptr) != 0;
  CloseHandle(h);
  if (!ok || n == 0) return {};
  std::string line(buffer, n);
  return line.substr(0, line.find('\n'));
}

}  // namespace plat
