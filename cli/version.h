// The host's version, for `version`, `--version` and the manual page; the
// build passes the project's version.
#pragma once

namespace cli {

inline constexpr const char* kVersion = TD_VERSION;

}  // namespace cli
