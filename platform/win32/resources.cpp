#include "platform/resources.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/win32/win_strings.h"

namespace plat {
namespace {

// Blocks that generated sources register while their module loads, beside
// the module's own resource section.
struct Resource {
  ModuleHandle module;
  int id;
  std::string type;
  ResourceBytes bytes;
};

std::vector<Resource>& Table() {
  static std::vector<Resource> table;
  return table;
}

}  // namespace

ModuleHandle ModuleOfAddress(const void* address) {
  HMODULE module = nullptr;
  if (!address || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                      static_cast<LPCWSTR>(address), &module))
    return nullptr;
  return module;
}

bool AddResource(int id, std::string_view type, const std::uint8_t* data, std::size_t size) {
  Table().push_back({ModuleOfAddress(data), id, std::string(type), {data, size}});
  return true;
}

std::optional<ResourceBytes> FindModuleResource(ModuleHandle module, int id, std::string_view type) {
  if (!module || id < 0 || id > 0xFFFF) return std::nullopt;
  HMODULE h = static_cast<HMODULE>(const_cast<void*>(module));
  const std::wstring wtype = win::Wide(type);
  if (HRSRC info = FindResourceW(h, MAKEINTRESOURCEW(id), wtype.c_str())) {
    HGLOBAL loaded = LoadResource(h, info);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (data) return ResourceBytes{static_cast<const std::uint8_t*>(data), SizeofResource(h, info)};
  }
  for (const auto& r : Table())
    if (r.module == module && r.id == id && EqualsIgnoreCase(r.type, type)) return r.bytes;
  return std::nullopt;
}

}  // namespace plat
