// Strings for the Windows calls of this folder: the project's narrow paths
// are in the ANSI code page, the calls take wchar_t.
#pragma once

#include <string>
#include <string_view>

namespace plat::win {

std::wstring Wide(std::string_view ansi);
std::string Ansi(std::wstring_view wide);

}  // namespace plat::win
