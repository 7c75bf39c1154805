// The per-user class registration file: which module serves which class.
// One line per class, "{CLSID} /path/of/module". Its location is
// $TD_MEDIAGRAPH_REGISTRY, else $XDG_CONFIG_HOME/taledeck/mediagraph-classes,
// else ~/.config/taledeck/mediagraph-classes.
#pragma once

#if defined(_WIN32)
// Windows has the real thing; this maps the layer's names onto it.
#include "platform/mediagraph/win32/registry.h"
#else

#include <optional>
#include <string>

#include "platform/mediagraph/com.h"

namespace mg {

std::string RegistrationFilePath();

// Records (or replaces) the module of a class; the file is replaced whole.
HRESULT RegisterClassModule(REFCLSID clsid, const std::string& modulePath);
HRESULT UnregisterClassModule(REFCLSID clsid);
std::optional<std::string> RegisteredModule(REFCLSID clsid);

}  // namespace mg

#endif  // _WIN32
