// SIGINT and SIGTERM through a plain handler, with no thread of its own: a
// waiting thread confuses the leak checker's view of dynamically loaded
// modules, and children started with posix_spawn would inherit a blocked
// mask. Everything the handler touches is a lock-free atomic or a fixed
// slot, and it removes paths with system calls that a handler may make.
#include "platform/interrupts.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace plat {

namespace {

constexpr int kSlots = 32;
constexpr std::size_t kPathBytes = 4096;
constexpr int kMaxDepth = 16;

enum SlotState : int { kFree, kFilling, kReady };

struct Slot {
  std::atomic<int> state{kFree};
  char path[kPathBytes];
};

Slot g_slots[kSlots];
std::atomic<int> g_held{0};
std::atomic<bool> g_arrived{false};
std::atomic<bool> g_caught{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler may only touch lock-free atomics");

struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// Removes `name` under the folder `dirfd` and, for a folder, all it holds;
// only open, getdents64, unlinkat and close.
void RemoveAt(int dirfd, const char* name, int depth) {
  if (::unlinkat(dirfd, name, 0) == 0 || depth >= kMaxDepth) return;
  const int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buffer[2048];
  // Removing entries may shift the listing: read it again from the start
  // until a whole pass finds nothing left (or nothing it can remove).
  for (bool again = true; again;) {
    again = false;
    ::lseek(fd, 0, SEEK_SET);
    for (long n; (n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0;) {
      for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
        at += entry->d_reclen;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        RemoveAt(fd, entry->d_name, depth + 1);
        struct stat st;
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) again = true;  // gone: progress
      }
    }
  }
  ::close(fd);
  ::unlinkat(dirfd, name, AT_REMOVEDIR);
}

void OnInterrupt(int) {
  if (g_held.load() > 0) {
    g_arrived.store(true);
    return;
  }
  for (Slot& slot : g_slots)
    if (slot.state.load() == kReady) RemoveAt(AT_FDCWD, slot.path, 0);
  ::_exit(kInterruptedStatus);
}

}  // namespace

void CatchInterrupts() {
  if (g_caught.exchange(true)) return;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

void RemoveOnInterrupt(const std::string& path) {
  if (path.empty() || path.size() >= kPathBytes) return;
  for (Slot& slot : g_slots) {
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(kReady);  // published after the text is in place
    return;
  }
}

void ForgetOnInterrupt(const std::string& path) {
  for (Slot& slot : g_slots) {
    int expected = kReady;
    if (slot.state.load() == kReady && path == slot.path && slot.state.compare_exchange_strong(expected, kFree)) return;
  }
}

void HoldInterrupts() {
  if (g_held.fetch_add(1) == 0) g_arrived.store(false);
}

bool ReleaseInterrupts() {
  int held = g_held.load();
  while (held > 0 && !g_held.compare_exchange_weak(held, held - 1)) {
  }
  return held <= 1 && g_arrived.load();
}

bool InterruptArrived() { return g_arrived.load(); }

}  // namespace plat
