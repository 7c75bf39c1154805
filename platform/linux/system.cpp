#include "platform/system.h"

#include <cstdio>
#include <cstdlib>

#include "platform/text.h"

namespace plat {

std::optional<std::string> GetEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

void SetEnv(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

void DebugOutput(std::string_view utf8) {
  std::string line(utf8);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void DebugOutput(std::u16string_view text) { DebugOutput(WideToUtf8(text)); }

int MessageBox(std::u16string_view title, std::u16string_view text) {
  std::string line = "[" + WideToUtf8(title) + "] " + WideToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 1;
}

}  // namespace plat
