// Resources that generated sources register while their module loads
// (beside a module's own resource section, where the platform has one).
#pragma once

#include <optional>
#include <string_view>

#include "platform/resources.h"

namespace plat {

std::optional<ResourceBytes> FindRegisteredResource(ModuleHandle module, int id, std::string_view type);

}  // namespace plat
