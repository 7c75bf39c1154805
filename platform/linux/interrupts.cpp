// SIGINT and SIGTERM are blocked in every thread and taken by one waiting
// thread, which may do what a signal handler may not: remove folders, wait
// for a held section.
#include "platform/interrupts.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace plat {

namespace {

struct InterruptState {
  std::mutex mutex;
  std::multiset<std::string> paths;
  int held = 0;
  bool arrived = false;
  bool caught = false;
};

InterruptState& State() {
  static InterruptState state;
  return state;
}

sigset_t Signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Programs the host starts get the ordinary behaviour back.
void UnblockInChild() {
  const sigset_t set = Signals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void Wait() {
  const sigset_t set = Signals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    InterruptState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.held > 0) {
      s.arrived = true;
      continue;
    }
    for (const std::string& path : s.paths) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
    ::_exit(kInterruptedStatus);  // the lock is never released: nothing else runs on
  }
}

}  // namespace

void CatchInterrupts() {
  InterruptState& s = State();
  {
    std::lock_guard lock(s.mutex);
    if (s.caught) return;
    s.caught = true;
  }
  const sigset_t set = Signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  pthread_atfork(nullptr, nullptr, UnblockInChild);
  std::thread(Wait).detach();
}

void RemoveOnInterrupt(const std::string& path) {
  std::lock_guard lock(State().mutex);
  State().paths.insert(path);
}

void ForgetOnInterrupt(const std::string& path) {
  std::lock_guard lock(State().mutex);
  auto& paths = State().paths;
  if (auto it = paths.find(path); it != paths.end()) paths.erase(it);
}

void HoldInterrupts() {
  std::lock_guard lock(State().mutex);
  if (State().held++ == 0) State().arrived = false;
}

bool ReleaseInterrupts() {
  std::lock_guard lock(State().mutex);
  InterruptState& s = State();
  if (s.held > 0) --s.held;
  return s.held == 0 && s.arrived;
}

bool InterruptArrived() {
  std::lock_guard lock(State().mutex);
  return State().arrived;
}

}  // namespace plat
