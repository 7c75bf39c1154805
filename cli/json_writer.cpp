/*
 * Builds a JSON object as text: each adding method turns its value into JSON and hands it to Raw,
 * which checks the key and appends the pair to body_. The braces are put on only when the text is
 * asked for, so more keys can follow a Print, and a nested object is copied in as it stands at
 * that moment.
 */
#include "cli/json_writer.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "cli/util.h"
#include "platform/console.h"

namespace cli {

bool IsSnakeCase(std::string_view key) {
  if (key.empty() || key.front() == '_' || key.back() == '_') return false;
  char prev = 0;
  for (char c : key) {
    // An underscore passes only if the character before it was not one: "data_erased" is fine,
    // "data__erased" is not.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c == '_' && prev != '_');
    if (!ok) return false;
    prev = c;
  }
  return !(key.front() >= '0' && key.front() <= '9');
}

JsonObject& JsonObject::Raw(std::string_view key, std::string_view json) {
  // A key in another style is a fault of the host, not of the input.
  if (!IsSnakeCase(key)) throw std::logic_error("JSON key not in snake_case: " + std::string(key));
  // Earlier keys are not looked up, so a key added twice is written twice.
  if (!body_.empty()) body_ += ", ";
  body_ += JsonString(key);
  body_ += ": ";
  body_ += json;
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value) { return Raw(key, JsonString(value)); }
JsonObject& JsonObject::Add(std::string_view key, bool value) { return Raw(key, value ? "true" : "false"); }
JsonObject& JsonObject::Signed(std::string_view key, std::int64_t value) { return Raw(key, std::to_string(value)); }
JsonObject& JsonObject::Unsigned(std::string_view key, std::uint64_t value) { return Raw(key, std::to_string(value)); }
JsonObject& JsonObject::AddNull(std::string_view key) { return Raw(key, "null"); }
JsonObject& JsonObject::AddObject(std::string_view key, const JsonObject& value) { return Raw(key, value.Text()); }

JsonObject& JsonObject::AddFixed(std::string_view key, double value, int decimals) {
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(value)) return AddNull(key);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return Raw(key, buf);
}

JsonObject& JsonObject::AddArray(std::string_view key, const std::vector<JsonObject>& values) {
  std::string json = "[";
  for (std::size_t i = 0; i < values.size(); ++i) json += (i ? ", " : "") + values[i].Text();
  return Raw(key, json + "]");
}

void JsonObject::Print() const { plat::WriteText(stdout, Text() + "\n"); }

}  // namespace cli
