// Ctrl-C and termination requests. Once caught, an interrupt ends the
// process with status 130 after removing the registered temporary paths,
// except inside a held section (a change to the player's flash): there it
// is held until the section ends, and the caller decides how to exit.
#pragma once

#include <string>

namespace plat {

inline constexpr int kInterruptedStatus = 130;

// Call once at start-up, before any other thread starts.
void CatchInterrupts();

// Temporary files and folders removed (folders with their contents) when an
// interrupt ends the process.
void RemoveOnInterrupt(const std::string& path);
void ForgetOnInterrupt(const std::string& path);

// Sections nest; ReleaseInterrupts of the outermost one returns true when
// an interrupt arrived while it was held.
void HoldInterrupts();
bool ReleaseInterrupts();
// True once an interrupt arrived during a held section.
bool InterruptArrived();

}  // namespace plat
