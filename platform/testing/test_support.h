// What tests need of the operating system: a fresh temporary folder,
// starting a program and waiting for it, wide literals of the exports'
// type. (The environment: plat::SetEnv.)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"

// A TDWCHAR string literal: L"..." on Windows, u"..." elsewhere.
#if defined(_WIN32)
#define TD_WIDE(s) L##s
#else
#define TD_WIDE(s) u##s
#endif

namespace plat::testing {

// A new, empty folder in the temporary folder; its path has no trailing
// separator. Empty on failure.
std::string MakeTempFolder(std::string_view prefix);

// Removes a folder and everything in it, read-only files too.
bool RemoveFolder(const std::string& path);

// Runs argv[0] (looked up on PATH when it has no folder) with the other
// arguments as they are, and waits. With `output`, standard output and
// standard error land there; without, they are discarded. The exit status,
// or -1 when the program could not be started or did not exit normally.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// As RunProgram, with standard output and standard error apart (each may
// be null: discarded).
int RunProgram(const std::vector<std::string>& argv, std::string* out, std::string* err);

// Unloads every reference to a library loaded by bare name ("HalviCodec.dll")
// that the process still holds. Windows hands a later load of the same bare
// name that library, wherever the new one lies; Linux tells them apart by
// folder, so there this does nothing.
void ForgetLoadedLibrary(const std::string& windowsName);

// Whether a program of that name is on PATH.
bool HaveProgram(const std::string& name);

// The file name of an executable of this build ("taledeck" or "taledeck.exe").
std::string ExecutableName(std::string_view base);

// Sets a variable of the process environment (null: removes it) for the
// life of the object, which children started meanwhile inherit.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name), old_(GetEnv(name)) { SetEnv(name, value); }
  ~ScopedEnv() { SetEnv(name_.c_str(), old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace plat::testing
