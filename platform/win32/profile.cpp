#include "platform/profile.h"

#include <windows.h>

#include "platform/files.h"
#include "platform/win32/win_strings.h"

namespace plat {

std::int32_t ReadProfileInt(const std::string& section, const std::string& key, std::int32_t defaultValue,
                           const std::string& path) {
  // A name without a folder would be looked up in the Windows folder; the
  // callers mean the file as they name it.
  if (path.empty()) return defaultValue;
  wchar_t full[MAX_PATH + 1];
  DWORD n = GetFullPathNameW(win::Wide(path).c_str(), MAX_PATH + 1, full, nullptr);
  if (n == 0 || n > MAX_PATH || !FileExists(win::Path(std::wstring_view(full, n)))) return defaultValue;
  return static_cast<std::int32_t>(
      GetPrivateProfileIntW(win::Wide(section).c_str(), win::Wide(key).c_str(), defaultValue, full));
}

}  // namespace plat
