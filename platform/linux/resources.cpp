/*
 * Uses the load address of the shared object that contains an address as its module handle, and
 * finds resources registered under that handle.
 */
#include "platform/resources.h"

#include <dlfcn.h>

#include "platform/common/registered_resources.h"

namespace plat {

ModuleHandle ModuleOfAddress(const void* address) {
  Dl_info info{};
  if (!address || ::dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

std::optional<ResourceBytes> FindModuleResource(ModuleHandle module, int id, std::string_view type) {
  if (!module) return std::nullopt;
  return FindRegisteredResource(module, id, type);
}

}  // namespace plat
