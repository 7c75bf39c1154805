// Resources that a module carries: byte blocks found by id and type in the
// module that holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace plat {

// A loaded module, named by any address inside it; null when none.
using ModuleHandle = const void*;
ModuleHandle ModuleOfAddress(const void* address);

struct ResourceBytes {
  const std::uint8_t* data;
  std::size_t size;
};

// Records a resource of the module that holds `data` (generated sources
// call this while the module loads).
bool AddResource(int id, std::string_view type, const std::uint8_t* data, std::size_t size);
// The resource `id` of `type` (matched ignoring case) in `module`. Not
// named FindResource: windows.h makes that a macro.
std::optional<ResourceBytes> FindModuleResource(ModuleHandle module, int id, std::string_view type);

}  // namespace plat
