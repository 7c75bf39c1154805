#include "cli/serve/child_output.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "cli/serve/json_value.h"
#include "cli/util.h"

namespace serve {

// Keys stay in the order the host wrote them.
using json = Json;

namespace {

void ReplaceStrings(json& j, const Replacements& r) {
  if (j.is_string()) {
    j = ReplaceAll(j.get<std::string>(), r);
  } else if (j.is_structured()) {
    for (auto& item : j) ReplaceStrings(item, r);
  }
}

const json* Member(const json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::string StringMember(const json& j, const char* key) {
  const json* v = Member(j, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

bool IsEmptyEntry(const json& story) {
  if (const json* e = Member(story, "empty"); e && e->is_boolean()) return e->get<bool>();
  const json* size = Member(story, "size");
  return StringMember(story, "codec") == "empty" || (size && size->is_number_unsigned() && size->get<std::uint64_t>() == 0);
}

}  // namespace

std::string ReplaceAll(std::string text, const Replacements& replacements) {
  for (const auto& [from, to] : replacements) {
    if (from.empty()) continue;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

std::optional<std::string> ReplaceInJson(const std::string& text, const Replacements& replacements) {
  json j = ParseJson(text);
  if (j.is_discarded()) return std::nullopt;
  ReplaceStrings(j, replacements);
  return DumpJson(j);
}

std::string ErrorBody(const std::string& message, const std::string& childJson) {
  json out = json::object();
  out["error"] = message;
  if (!childJson.empty()) {
    json detail = ParseJson(childJson);
    if (!detail.is_discarded()) out["detail"] = std::move(detail);
  }
  return DumpJson(out);
}

std::optional<std::string> NormalizeList(const std::string& listJson, bool all) {
  json j = ParseJson(listJson);
  json* stories = j.is_object() && j.contains("stories") ? &j["stories"] : nullptr;
  if (!stories || !stories->is_array()) return std::nullopt;
  json kept = json::array();
  for (auto& s : *stories) {
    if (!s.is_object()) continue;
    const bool empty = IsEmptyEntry(s);
    if (empty && !all) continue;
    if (!s.contains("title")) s["title"] = StringMember(s, "name");
    s["empty"] = empty;
    kept.push_back(std::move(s));
  }
  *stories = std::move(kept);
  return DumpJson(j);
}

std::string TitleAt(const std::string& listJson, std::uint32_t position) {
  const json j = ParseJson(listJson);
  const json* stories = Member(j, "stories");
  if (!stories || !stories->is_array()) return {};
  for (const auto& s : *stories) {
    const json* p = Member(s, "position");
    if (!p || !p->is_number_unsigned() || p->get<std::uint64_t>() != position) continue;
    const std::string title = StringMember(s, "title");
    return title.empty() ? StringMember(s, "name") : title;
  }
  return {};
}

std::optional<std::string> WithFlag(const std::string& text, const char* key, bool value) {
  json j = ParseJson(text);
  if (!j.is_object()) return std::nullopt;
  j[key] = value;
  return DumpJson(j);
}

std::optional<std::string> JsonField(const std::string& body, const char* key, std::string* why) {
  why->clear();
  const json j = ParseJson(body);
  if (!j.is_object()) {
    *why = "the body is not a JSON object";
    return std::nullopt;
  }
  const json* v = Member(j, key);
  if (!v) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return std::to_string(v->get<std::int64_t>());
  *why = std::string("\"") + key + "\" must be a string or a number";
  return std::nullopt;
}

std::optional<std::uint64_t> NumberIn(const std::string& text, const char* key) {
  const json j = ParseJson(text);
  const json* v = Member(j, key);
  if (!v || !v->is_number_unsigned()) return std::nullopt;
  return v->get<std::uint64_t>();
}

std::optional<ProgressStep> ParseProgressLine(const std::string& line) {
  const auto tab = line.find('\t');
  if (tab == std::string::npos) return std::nullopt;
  const auto percent = cli::ParseInt(std::string_view(line).substr(tab + 1));
  if (!percent) return std::nullopt;
  return ProgressStep{line.substr(0, tab), static_cast<int>(std::clamp<long long>(*percent, 0, 100))};
}

PutProgress::Shown PutProgress::Line(const std::string& label, int percent) {
  // The command's steps start at these percentages.
  static constexpr std::array<int, 4> kStarts = {0, 20, 60, 90};
  static constexpr std::array<const char*, 4> kNames = {"preparing the audio", "encoding", "writing to the player",
                                                        "reading the table back"};
  percent = std::clamp(percent, 0, 100);
  std::size_t at = 0;
  if (label == "put") {
    step_ = percent;
    shown_ = std::max(shown_, percent);
  } else {
    while (at + 1 < kStarts.size() && kStarts[at + 1] <= step_) ++at;
    const int end = at + 1 < kStarts.size() ? kStarts[at + 1] : 100;
    shown_ = std::max(shown_, step_ + (end - step_) * percent / 100);
  }
  at = 0;
  while (at + 1 < kStarts.size() && kStarts[at + 1] <= step_) ++at;
  std::string step = kNames[at];
  if (label != "put" && IsWaitingLine(label)) step = label;
  return {step, shown_};
}

bool IsWaitingLine(const std::string& text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("waiting for") != std::string::npos || lower.find("waits for") != std::string::npos;
}

std::string Megabytes(std::uint64_t bytes) {
  char text[32];
  const double mb = static_cast<double>(bytes) / 1e6;
  if (mb >= 10) std::snprintf(text, sizeof text, "%.0f MB", mb);
  else std::snprintf(text, sizeof text, "%.1f MB", mb);
  return text;
}

}  // namespace serve
