// Whether two paths name the same file on disk.
#pragma once

#include <string>

namespace plat {

// True when both paths exist and lead to one file (through links, "./",
// or a case-insensitive file system alike).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace plat
