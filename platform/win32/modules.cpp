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
  return std::string(DirName(win::Ansi(std::wstring_view(path, n))));
}

Module Module::LoadPath(const std::string& path) { return Module(LoadLibraryW(win::Wide(path).c_str())); }

// A bare name goes through the system's standard search, which starts in
// the folder of the host's executable: the DLLs that ship beside it.
Module Module::LoadByName(std::string_view windowsName, const void*) {
  return Module(LoadLibraryW(win::Wide(windowsName).c_str()));
}

// The standard search already looks beside the executable and the DLLs.
Module Module::LoadBesideLoaded(std::string_view windowsName) { return LoadByName(windowsName, nullptr); }

}  // namespace plat
