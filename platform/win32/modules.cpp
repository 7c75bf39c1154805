#include "platform/modules.h"

#include <windows.h>

#include "platform/files.h"
#include "platform/win32/win_strings.h"

namespace plat {

void Module::Free() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

void* Module::Symbol(const char* name) const {
  if (!handle_) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

// Windows loads the name as it stands.
std::string SharedObjectName(std::string_view name) { return std::string(BaseName(name)); }

std::string FolderOfAddress(const void* address) {
  HMODULE module = nullptr;
  if (!address || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                      static_cast<LPCWSTR>(address), &module))
    return {};
  wchar_t path[MAX_PATH + 1];
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return {};
  return std::string(DirName(win::Path(std::wstring_view(path, n))));
}

Module Module::LoadPath(const std::string& path) { return Module(LoadLibraryW(win::Wide(path).c_str())); }

// The folder of the caller by full path, its dependencies found beside it;
// then the system's safe search (the executable's folder, the system
// folders), never the current folder or PATH, where a planted DLL of that
// name would be run.
Module Module::LoadByName(std::string_view windowsName, const void* caller) {
  const std::string name(BaseName(windowsName));
  if (name.empty()) return Module();
  const std::string folder = FolderOfAddress(caller);
  if (!folder.empty()) {
    const std::wstring full = win::Wide(folder + name);
    if (GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES) {
      if (HMODULE h = LoadLibraryExW(full.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS))
        return Module(h);
    }
  }
  return Module(LoadLibraryExW(win::Wide(name).c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
}

// Beside the executable: the safe search starts in its folder.
Module Module::LoadBesideLoaded(std::string_view windowsName) { return LoadByName(windowsName, nullptr); }

}  // namespace plat
