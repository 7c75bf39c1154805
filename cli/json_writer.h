// One JSON style for every command: an object of snake_case keys, written
// on one line, keys in the order they were added.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace cli {

class JsonObject {
 public:
  JsonObject& Add(std::string_view key, std::string_view value);
  JsonObject& Add(std::string_view key, const char* value) { return Add(key, std::string_view(value)); }
  JsonObject& Add(std::string_view key, const std::string& value) { return Add(key, std::string_view(value)); }
  JsonObject& Add(std::string_view key, bool value);
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  JsonObject& Add(std::string_view key, T value) {
    if constexpr (std::is_signed_v<T>)
      return Signed(key, static_cast<std::int64_t>(value));
    else
      return Unsigned(key, static_cast<std::uint64_t>(value));
  }
  // Fixed decimals, for seconds and similar.
  JsonObject& AddFixed(std::string_view key, double value, int decimals);
  JsonObject& AddNull(std::string_view key);
  JsonObject& AddObject(std::string_view key, const JsonObject& value);
  JsonObject& AddArray(std::string_view key, const std::vector<JsonObject>& values);
  // A value that is already JSON text, such as an array of strings.
  JsonObject& AddRaw(std::string_view key, std::string_view json) { return Raw(key, json); }
  // A value or null.
  template <typename T>
  JsonObject& AddOptional(std::string_view key, const std::optional<T>& value) {
    return value ? Add(key, *value) : AddNull(key);
  }

  std::string Text() const { return "{" + body_ + "}"; }
  // The object and a newline on standard output.
  void Print() const;

 private:
  JsonObject& Signed(std::string_view key, std::int64_t value);
  JsonObject& Unsigned(std::string_view key, std::uint64_t value);
  JsonObject& Raw(std::string_view key, std::string_view json);
  std::string body_;
};

// True for keys of lower-case letters and digits joined by single '_'.
bool IsSnakeCase(std::string_view key);

}  // namespace cli
