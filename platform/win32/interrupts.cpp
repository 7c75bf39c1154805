// Ctrl-C, Ctrl-Break and closing the console through a console control
// handler, which Windows runs on a thread of its own: the registered paths
// sit in fixed slots behind atomics, as on Linux.
#include "platform/interrupts.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/win32/win_strings.h"

namespace plat {

namespace {

constexpr int kSlots = 32;
constexpr std::size_t kPathBytes = 4096;

enum SlotState : int { kFree, kFilling, kReady };

struct Slot {
  std::atomic<int> state{kFree};
  char path[kPathBytes];
};

Slot g_slots[kSlots];
std::atomic<int> g_held{0};
std::atomic<bool> g_arrived{false};
std::atomic<bool> g_caught{false};

BOOL WINAPI OnInterrupt(DWORD) {
  if (g_held.load() > 0) {
    g_arrived.store(true);
    return TRUE;  // handled: the held section decides
  }
  for (Slot& slot : g_slots) {
    if (slot.state.load() != kReady) continue;
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(win::Wide(slot.path)), ec);
  }
  ExitProcess(kInterruptedStatus);
}

}  // namespace

void CatchInterrupts() {
  if (g_caught.exchange(true)) return;
  SetConsoleCtrlHandler(OnInterrupt, TRUE);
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
