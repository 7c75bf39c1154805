// Strings for the Windows calls of this folder: the project's paths are
// UTF-8 inside (so every name survives), the calls take wchar_t.
#pragma once

#include <string>
#include <string_view>

namespace plat::win {

std::wstring Wide(std::string_view path);
std::string Path(std::wstring_view wide);

}  // namespace plat::win
