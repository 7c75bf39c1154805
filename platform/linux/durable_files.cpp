#include "platform/durable_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace plat {

namespace {

bool SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

}  // namespace

bool SyncFile(const std::string& path) { return SyncPath(path, O_RDONLY); }

bool SyncFolder(const std::string& path) { return SyncPath(path.empty() ? "." : path, O_RDONLY | O_DIRECTORY); }

bool ReplaceFileAtomically(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string UserStateFolder() {
  if (const char* v = std::getenv("XDG_STATE_HOME"); v && *v == '/') return v;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/state";
  return {};
}

std::string UserDataFolder() {
  if (const char* v = std::getenv("XDG_DATA_HOME"); v && *v) return v;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share";
  return {};
}

}  // namespace plat
