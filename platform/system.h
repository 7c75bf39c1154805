// Environment, debugger output and message boxes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat {

std::optional<std::string> GetEnv(const char* name);
// Sets a variable of this process's environment; nullopt removes it.
void SetEnv(const char* name, const std::optional<std::string>& value);

// OutputDebugString: one UTF-8 line on standard error per call.
void DebugOutput(std::u16string_view text);
void DebugOutput(std::string_view utf8);

// A message box: title and text on standard error; returns as if OK (1).
int MessageBox(std::u16string_view title, std::u16string_view text);

}  // namespace plat
