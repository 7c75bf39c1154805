// What tests need of the operating system: a fresh temporary folder,
// starting a program and waiting for it, wide literals of the exports'
// type. (The environment: plat::SetEnv.)
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// Runs argv[0] (looked up on PATH when it has no folder) with the other
// arguments as they are, and waits. With `output`, standard output and
// standard error land there; without, they are discarded. The exit status,
// or -1 when the program could not be started or did not exit normally.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// Whether a program of that name is on PATH.
bool HaveProgram(const std::string& name);

// The file name of an executable of this build ("taledeck" or "taledeck.exe").
std::string ExecutableName(std::string_view base);

}  // namespace plat::testing
