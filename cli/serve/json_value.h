// The server's JSON as values: parsed and written without exceptions, keys
// in the order they were set, snake_case as every command writes them.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace serve {

using Json = nlohmann::ordered_json;

// A discarded value when the text is not JSON.
inline Json ParseJson(std::string_view text) { return Json::parse(text, nullptr, false); }

// One line; bytes that are not UTF-8 become U+FFFD.
inline std::string DumpJson(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace serve
