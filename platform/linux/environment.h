// The process's environment is one table that setenv may move while
// another thread reads it: here every read and write of it holds one lock.
#pragma once

#include <string>
#include <vector>

namespace plat::environment {

// Every "NAME=value" entry, as one consistent copy.
std::vector<std::string> Snapshot();

}  // namespace plat::environment
