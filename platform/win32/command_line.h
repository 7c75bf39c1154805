// The command line CreateProcessW gets for an argument list.
#pragma once

#include <string>
#include <vector>

namespace plat::win {

// argv as one command line that the child's CommandLineToArgvW (and its C
// runtime) splits back into the same strings. False for an empty list or a
// program name that no command line can carry (one holding a quote).
bool CommandLineOf(const std::vector<std::string>& argv, std::wstring* line);

}  // namespace plat::win
