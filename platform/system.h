// Environment, debugger output and message boxes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat {

std::optional<std::string> GetEnv(const char* name);
// Sets (or, with a null value, removes) a variable of this process's
// environment, where GetEnv and every library of the process read it.
bool SetEnv(const char* name, const char* value);
inline bool UnsetEnv(const char* name) { return SetEnv(name, nullptr); }

// This process's id, and whether a process of that id is running now.
long ProcessId();
bool ProcessRunning(long pid);

// Memory that new work can take without pushing other work out (Linux:
// MemAvailable); nullopt when it cannot be told.
std::optional<unsigned long long> AvailableMemory();
// The processor cores this process may run on (at least 1).
unsigned ProcessorCount();

// OutputDebugString (Linux: one UTF-8 line on standard error per call).
void DebugOutput(std::u16string_view text);
void DebugOutput(std::string_view utf8);

// A message box (Linux: title and text on standard error; returns as if
// OK, 1). Not named MessageBox: windows.h makes that a macro.
enum class MessageIcon { kNone, kWarning };
int ShowMessageBox(std::u16string_view title, std::u16string_view text, MessageIcon icon = MessageIcon::kNone);

}  // namespace plat
