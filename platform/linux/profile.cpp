/*
 * Looks up one integer in an INI-style text file, which is read afresh on each call. Lines pass
 * one by one while a flag tells whether the wanted section is open, and the first matching key
 * decides.
 */
#include "platform/profile.h"

#include <string_view>

#include "platform/files.h"
#include "platform/text.h"

namespace plat {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Stops at the first character that is no digit: "12abc" gives 12, and "abc" gives 0, not the
// caller's default.
std::int32_t LeadingInt(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
  bool neg = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) neg = v[i++] == '-';
  std::uint32_t n = 0;  // wraps like the Windows reader's unsigned accumulator
  while (i < v.size() && v[i] >= '0' && v[i] <= '9') n = n * 10u + static_cast<std::uint32_t>(v[i++] - '0');
  // Negating while still unsigned avoids signed overflow.
  if (neg) n = 0u - n;
  return static_cast<std::int32_t>(n);
}

}  // namespace

std::int32_t ReadProfileInt(const std::string& section, const std::string& key, std::int32_t defaultValue,
                           const std::string& path) {
  auto data = ReadWholeFile(path);
  if (!data) return defaultValue;
  std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
  std::string_view wantSection = Trim(section), wantKey = Trim(key);
  bool inSection = false;
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // A last line without a newline takes all the rest, and the emptied text ends the loop.
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::size_t close = line.find(']');
      // For "[Video]" the bracket is at 6, so 5 characters from 1 on are taken; without a ']' the
      // rest of the line is the name.
      std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
      inSection = EqualsIgnoreCase(name, wantSection);
      continue;
    }
    if (!inSection) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (EqualsIgnoreCase(Trim(line.substr(0, eq)), wantKey)) return LeadingInt(line.substr(eq + 1));
  }
  return defaultValue;
}

}  // namespace plat
