#include "platform/resources.h"

#include <dlfcn.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace plat {
namespace {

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
  Dl_info info{};
  if (!address || ::dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

bool AddResource(int id, std::string_view type, const std::uint8_t* data, std::size_t size) {
  Table().push_back({ModuleOfAddress(data), id, std::string(type), {data, size}});
  return true;
}

std::optional<ResourceBytes> FindModuleResource(ModuleHandle module, int id, std::string_view type) {
  if (!module) return std::nullopt;
  for (const auto& r : Table())
    if (r.module == module && r.id == id && EqualsIgnoreCase(r.type, type)) return r.bytes;
  return std::nullopt;
}

}  // namespace plat
