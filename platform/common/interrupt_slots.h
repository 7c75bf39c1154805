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

// Child processes that an interrupt stops before the paths go (their work
// is in them), by a process id (Linux) or handle (Windows).
// Around starting a child: from StartingChild on, the handler waits until
// StartedChild (with the child, or -1 when none started) has been called.
void StartingChild();
void StartedChild(long long child);
// Before the child's end is collected; false when the handler is stopping
// it: the process is ending, and the caller must leave the child alone.
bool ForgetChild(long long child);
// Called by the handler: `stop` for each registered child, then `reap` for
// each (which waits for its end); only atomics and the calls.
void StopChildren(void (*stop)(long long child), void (*reap)(long long child), void (*pause)());

}  // namespace plat::interrupt_slots
