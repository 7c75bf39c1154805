/*
 * Finds the module that holds an address and reads resources by number and type, trying the
 * module's own Win32 resources before the registered ones.
 */
#include "platform/resources.h"

#include <windows.h>

#include "platform/common/registered_resources.h"
#include "platform/win32/win_strings.h"

namespace plat {

ModuleHandle ModuleOfAddress(const void* address) {
  HMODULE module = nullptr;
  // No reference is taken, so the handle must not be freed and lasts only while its module stays
  // loaded.
  if (!address || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                      static_cast<LPCWSTR>(address), &module))
    return nullptr;
  return module;
}

std::optional<ResourceBytes> FindModuleResource(ModuleHandle module, int id, std::string_view type) {
  // MAKEINTRESOURCEW keeps 16 bits: 0x10001 would otherwise ask for resource 1.
  if (!module || id < 0 || id > 0xFFFF) return std::nullopt;
  HMODULE h = static_cast<HMODULE>(const_cast<void*>(module));
  const std::wstring wtype = win::Wide(type);
  if (HRSRC info = FindResourceW(h, MAKEINTRESOURCEW(id), wtype.c_str())) {
    HGLOBAL loaded = LoadResource(h, info);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (data) return ResourceBytes{static_cast<const std::uint8_t*>(data), SizeofResource(h, info)};
  }
  return FindRegisteredResource(module, id, type);
}

}  // namespace plat
