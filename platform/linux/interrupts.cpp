// SIGINT and SIGTERM through a plain handler, with no thread of its own: a
// waiting thread confuses the leak checker's view of dynamically loaded
// modules, and children started with posix_spawn would inherit a blocked
// mask. The handler stops the children that RunProgram started and removes
// paths, with system calls that a handler may make.
#include "platform/interrupts.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/common/interrupt_slots.h"

namespace plat {

namespace {

constexpr int kMaxDepth = 16;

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

void RemovePath(const char* path) { RemoveAt(AT_FDCWD, path, 0); }

void Pause() {
  timespec wait{0, 10'000'000};
  ::nanosleep(&wait, nullptr);
}

void StopChild(long long pid) { ::kill(static_cast<pid_t>(pid), SIGTERM); }

// Ten seconds for all children together to clean up after themselves, then
// they are killed.
int g_pausesLeft = 1000;

void ReapChild(long long id) {
  const auto pid = static_cast<pid_t>(id);
  for (;;) {
    const pid_t got = ::waitpid(pid, nullptr, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) return;
    if (g_pausesLeft-- <= 0) break;
    Pause();
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void OnInterrupt(int) {
  if (interrupt_slots::HoldArrived()) return;
  // The children work in the registered folders: they go first.
  interrupt_slots::StopChildren(StopChild, ReapChild, Pause);
  interrupt_slots::RemoveRegistered(RemovePath);
  ::_exit(kInterruptedStatus);
}

}  // namespace

void interrupt_slots::InstallHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace plat
