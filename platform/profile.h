// Private-profile (INI) integer reading, as the Windows reader behaves.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// Section and key match ignoring case and surrounding blanks; the value is
// the leading decimal integer after '=' (optional sign, blanks skipped);
// no digits give 0; a missing file, section or key gives `defaultValue`.
// Lines starting with ';' are comments. (Windows: GetPrivateProfileIntW;
// not named GetProfileInt, which windows.h makes a macro.)
std::int32_t ReadProfileInt(const std::string& section, const std::string& key,
                           std::int32_t defaultValue, const std::string& path);

}  // namespace plat
