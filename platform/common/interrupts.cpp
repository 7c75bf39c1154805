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

// Enough for the most conversions a batch runs at once.
constexpr int kChildSlots = 256;
constexpr long long kNoChild = -1;
enum ChildState : int { kChildFree, kChildFilling, kChildRunning, kChildStopping };
struct ChildSlot {
  std::atomic<int> state{kChildFree};
  std::atomic<long long> id{kNoChild};
};
ChildSlot g_children[kChildSlots];
std::atomic<int> g_starting{0};
std::atomic<bool> g_stopping{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<long long>::is_always_lock_free,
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

void StartingChild() { g_starting.fetch_add(1); }

void StartedChild(long long child) {
  if (child != kNoChild)
    for (ChildSlot& slot : g_children) {
      int expected = kChildFree;
      if (!slot.state.compare_exchange_strong(expected, kChildFilling)) continue;
      slot.id.store(child);
      slot.state.store(kChildRunning);  // published with its id in place
      break;
    }
  g_starting.fetch_sub(1);
}

bool ForgetChild(long long child) {
  for (ChildSlot& slot : g_children) {
    if (slot.id.load() != child) continue;
    int expected = kChildRunning;
    if (slot.state.compare_exchange_strong(expected, kChildFree)) return true;
    if (expected == kChildStopping) return false;  // the handler has it
  }
  return true;  // never registered (no slot was free)
}

void StopChildren(void (*stop)(long long child), void (*reap)(long long child), void (*pause)()) {
  // A second interrupt on another thread waits for the first to end the
  // process, rather than ending it under the children's feet.
  if (g_stopping.exchange(true))
    for (;;) pause();
  // A child being started now is registered in a moment; the starting
  // thread blocks the interrupt, so it is never the one waiting here. The
  // wait has a bound all the same.
  for (int i = 0; i < 200 && g_starting.load() > 0; ++i) pause();
  bool claimed[kChildSlots] = {};
  for (int i = 0; i < kChildSlots; ++i) {
    int expected = kChildRunning;
    if (!g_children[i].state.compare_exchange_strong(expected, kChildStopping)) continue;
    const long long id = g_children[i].id.load();
    if (id == kNoChild) continue;
    claimed[i] = true;
    stop(id);
  }
  for (int i = 0; i < kChildSlots; ++i)
    if (claimed[i]) reap(g_children[i].id.load());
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
