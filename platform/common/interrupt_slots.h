// What both sides' interrupt handling shares: the registered paths in fixed
// slots and the held-section counters, all lock-free atomics, so that a
// signal handler (Linux) or the console's handler thread (Windows) may read
// them while the program changes them.
#pragma once

namespace plat::interrupt_slots {

// Each side's hook: installs its handler once.
void InstallHandler();

// Called by the handler first: true when a held section takes the interrupt
// (it is marked as arrived), false when the process should end now.
bool HoldArrived();

// Calls `remove` with each registered path; only atomics and the call.
void RemoveRegistered(void (*remove)(const char* path));

}  // namespace plat::interrupt_slots
