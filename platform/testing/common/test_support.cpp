#include <filesystem>
#include <system_error>

#include "platform/testing/test_support.h"

namespace plat::testing {

bool RemoveFolder(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Windows refuses to delete a read-only file: make everything writable first.
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
  return !ec;
}

}  // namespace plat::testing
