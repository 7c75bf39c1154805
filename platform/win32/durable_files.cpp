#include "platform/durable_files.h"

#include <windows.h>

#include "platform/system.h"
#include "platform/win32/win_strings.h"

namespace plat {

bool SyncFile(const std::string& path) {
  HANDLE h = CreateFileW(win::Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = FlushFileBuffers(h) != 0;
  return CloseHandle(h) != 0 && ok;
}

// A folder's entries cannot be flushed through a handle as on Linux; the
// renames that need it are made with MOVEFILE_WRITE_THROUGH instead.
bool SyncFolder(const std::string&) { return true; }

bool ReplaceFileAtomically(const std::string& from, const std::string& to) {
  return MoveFileExW(win::Wide(from).c_str(), win::Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// %LOCALAPPDATA%: state and data of this user on this machine.
std::string UserStateFolder() {
  std::string folder = GetEnv("LOCALAPPDATA").value_or("");
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

std::string UserDataFolder() { return UserStateFolder(); }

}  // namespace plat
