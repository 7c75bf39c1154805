/*
 * Tells whether two paths lead to one file by comparing volume serial number and file index, so
 * different spellings and hard links of a file match.
 */
#include "platform/file_identity.h"

#include <windows.h>

#include "platform/win32/win_strings.h"

namespace plat {
namespace {

// FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open folders as well.
bool Identify(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  // Attributes only: the file may be open elsewhere or read-only.
  HANDLE h = CreateFileW(win::Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  // A path that cannot be opened matches nothing, not even itself.
  if (a.empty() || b.empty() || !Identify(a, ia) || !Identify(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace plat
