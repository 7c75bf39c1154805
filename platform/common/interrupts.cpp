// The registry of paths and the held sections; the handler itself and how a
// path is removed are each side's.
#include "platform/interrupts.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "platform/common/interrupt_slots.h"

namespace plat {

namespace {

constexpr int kSlots = 32;
constexpr std::size_t kPathBytes = 4096;

// A slot goes from kFree through kFilling to kReady and back to kFree; RemoveRegistered reads the
// path only in kReady.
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

}  // namespace

namespace interrupt_slots {

bool HoldArrived() {
  if (g_held.load() <= 0) return false;
  g_arrived.store(true);
  return true;
}

void RemoveRegistered(void (*remove)(const char* path)) {
  for (Slot& slot : g_slots)
    if (slot.state.load() == kReady) remove(slot.path);
}

}  // namespace interrupt_slots

void CatchInterrupts() {
  if (g_caught.exchange(true)) return;
  interrupt_slots::InstallHandler();
}

void RemoveOnInterrupt(const std::string& path) {
  // The size limit leaves room for the terminating zero. A path that is too long, or that finds
  // all 32 slots taken, is dropped without notice.
  if (path.empty() || path.size() >= kPathBytes) return;
  for (Slot& slot : g_slots) {
    int expected = kFree;
    // Claims the slot, so that two threads cannot fill the same one.
    if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(kReady);  // published after the text is in place
    return;
  }
}

// Frees one slot per call, so a path registered twice must be forgotten twice.
void ForgetOnInterrupt(const std::string& path) {
  for (Slot& slot : g_slots) {
    int expected = kReady;
    if (slot.state.load() == kReady && path == slot.path && slot.state.compare_exchange_strong(expected, kFree)) return;
  }
}

void HoldInterrupts() {
  // Only the outermost hold clears the flag; a nested one keeps an interrupt that has already
  // arrived.
  if (g_held.fetch_add(1) == 0) g_arrived.store(false);
}

bool ReleaseInterrupts() {
  int held = g_held.load();
  // A failed exchange reloads `held`, and the count never drops below zero.
  while (held > 0 && !g_held.compare_exchange_weak(held, held - 1)) {
  }
  // `held` is the count before this release: with two holds the first release sees 2 and returns
  // false, the second sees 1 and reports the interrupt.
  return held <= 1 && g_arrived.load();
}

bool InterruptArrived() { return g_arrived.load(); }

}  // namespace plat
