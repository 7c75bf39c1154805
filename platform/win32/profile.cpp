#include "platform/profile.h"

#include <windows.h>

#include "platform/files.h"

namespace plat {

std::int32_t ReadProfileInt(const std::string& section, const std::string& key, std::int32_t defaultValue,
                           const std::string& path) {
  // A name without a folder would be looked up in the Windows folder; the
  // callers mean the file as they name it.
  char full[MAX_PATH + 1];
  DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH + 1, full, nullptr);
  if (path.empty() || n == 0 || n > MAX_PATH || !FileExists(full)) return defaultValue;
  return static_cast<std::int32_t>(GetPrivateProfileIntA(section.c_str(), key.c_str(), defaultValue, full));
}

}  // namespace plat
