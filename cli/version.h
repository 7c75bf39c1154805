// The host's version, for `version`, `--version` and the manual page.
#pragma once

namespace cli {

inline constexpr const char* kVersion = "0.1";

}  // namespace cli
