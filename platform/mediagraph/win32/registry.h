// Class registration on Windows: the registry, read back for the host.
#pragma once

#include <optional>
#include <string>

#include "platform/mediagraph/win32/com.h"

namespace mg {

// The InprocServer32 module of a class, as a narrow path; none when the
// class is not registered.
std::optional<std::string> RegisteredModule(REFCLSID clsid);

}  // namespace mg
