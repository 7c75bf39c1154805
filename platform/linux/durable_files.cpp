/*
 * Flushes files and folders through a short-lived descriptor, replaces files by rename, and finds
 * the user's folders from the environment, with HOME as the fallback.
 */
#include "platform/durable_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/system.h"

namespace plat {

namespace {

bool SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  // close() comes first so that the descriptor goes even when fsync failed.
  return ::close(fd) == 0 && ok;
}

}  // namespace

bool SyncFile(const std::string& path) { return SyncPath(path, O_RDONLY); }

// DirName gives an empty string for a bare file name, which here means the current folder.
bool SyncFolder(const std::string& path) { return SyncPath(path.empty() ? "." : path, O_RDONLY | O_DIRECTORY); }

bool ReplaceFileAtomically(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string UserStateFolder() {
  // Only a value that starts with '/' counts; a relative or empty one falls through to HOME.
  if (const auto v = GetEnv("XDG_STATE_HOME"); v && v->rfind('/', 0) == 0) return *v;
  if (const auto home = GetEnv("HOME"); home && !home->empty()) return *home + "/.local/state";
  return {};
}

std::string UserDataFolder() {
  if (const auto v = GetEnv("XDG_DATA_HOME"); v && !v->empty()) return *v;
  if (const auto home = GetEnv("HOME"); home && !home->empty()) return *home + "/.local/share";
  return {};
}

}  // namespace plat
