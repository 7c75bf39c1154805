/*
 * Keeps resources in one table, where each is filed under the module that holds its data and
 * looked up by module, id and type; the first match wins.
 */
#include <string>
#include <vector>

#include "platform/common/registered_resources.h"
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
  // Built on first use, so registration during static initialisation works in whatever order
  // sources load.
  static std::vector<Resource> table;
  return table;
}

}  // namespace

bool AddResource(int id, std::string_view type, const std::uint8_t* data, std::size_t size) {
  Table().push_back({ModuleOfAddress(data), id, std::string(type), {data, size}});
  return true;
}

std::optional<ResourceBytes> FindRegisteredResource(ModuleHandle module, int id, std::string_view type) {
  for (const auto& r : Table())
    if (r.module == module && r.id == id && EqualsIgnoreCase(r.type, type)) return r.bytes;
  return std::nullopt;
}

}  // namespace plat
