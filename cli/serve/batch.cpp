#include "cli/serve/batch.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <system_error>

#include "cli/serve/child_output.h"
#include "cli/serve/request_guard.h"
#include "cli/story_slots.h"
#include "cli/util.h"

namespace serve {

namespace fs = std::filesystem;

namespace {

// Room for the folder and the work files beside it in a 255-byte name.
constexpr std::size_t kMaxStem = 120;
constexpr std::size_t kMaxExtension = 16;

// The longest prefix of `text` of at most `bytes` that ends on a UTF-8
// character's end.
std::string CutUtf8(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool IsDeviceName(std::string stem) {
  std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::toupper(c); });
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

}  // namespace

std::string StoredFileName(const std::string& name) {
  std::string clean;
  for (unsigned char c : name) {
    const bool refused = c < 0x20 || c == 0x7F || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) !=
                                                      std::string_view::npos;
    clean += refused ? '_' : static_cast<char>(c);
  }
  while (!clean.empty() && (clean.back() == '.' || clean.back() == ' ')) clean.pop_back();
  const auto dot = clean.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? clean : clean.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? std::string() : clean.substr(dot);
  if (ext.size() > kMaxExtension) ext.clear();
  stem = CutUtf8(stem, kMaxStem);
  // Cutting may leave what the first pass took off.
  while (ext.empty() && !stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.pop_back();
  if (IsDeviceName(stem)) stem += '_';
  if (stem.empty()) stem = "upload";
  return stem + ext;
}

UploadStore::UploadStore(fs::path root, std::size_t limit, std::chrono::steady_clock::duration idle, Clock clock)
    : root_(std::move(root)), limit_(limit), idle_(idle), clock_(std::move(clock)) {}

UploadStore::~UploadStore() {
  std::lock_guard lock(mutex_);
  while (!entries_.empty()) Erase(entries_.begin());
}

void UploadStore::Erase(std::map<std::string, Entry>::iterator it) {
  std::error_code ec;
  fs::remove_all(fs::path(it->second.upload.path).parent_path(), ec);
  entries_.erase(it);
}

void UploadStore::Sweep() {
  const auto now = clock_();
  for (auto it = entries_.begin(); it != entries_.end();) {
    const auto next = std::next(it);
    if (!it->second.held && now - it->second.used >= idle_) Erase(it);
    it = next;
  }
}

std::string UploadStore::FullText() const {
  return "the server keeps at most " + std::to_string(limit_) + " uploads at a time; put or drop some of them first";
}

bool UploadStore::Full() {
  std::lock_guard lock(mutex_);
  Sweep();
  return entries_.size() >= limit_;
}

std::size_t UploadStore::size() {
  std::lock_guard lock(mutex_);
  Sweep();
  return entries_.size();
}

std::optional<Upload> UploadStore::Add(const fs::path& received, const std::string& name, int* status,
                                       std::string* why) {
  std::lock_guard lock(mutex_);
  Sweep();
  if (entries_.size() >= limit_) {
    *status = 429;
    *why = FullText();
    return std::nullopt;
  }
  std::string id;
  do id = NewSessionToken().substr(0, 16);
  while (entries_.count(id));
  std::error_code ec;
  const fs::path dir = root_ / ("up-" + id);
  const fs::path file = dir / cli::FsPath(StoredFileName(name));
  fs::create_directory(dir, ec);
  if (!ec) fs::rename(received, file, ec);
  if (ec) {
    fs::remove_all(dir, ec);
    *status = 500;
    *why = "the upload cannot be kept in the server's work folder";
    return std::nullopt;
  }
  Entry e;
  e.upload = {id, name, cli::PathText(file), static_cast<std::uint64_t>(fs::file_size(file, ec))};
  e.used = clock_();
  entries_.emplace(id, e);
  return e.upload;
}

int UploadStore::Drop(const std::string& id) {
  std::lock_guard lock(mutex_);
  Sweep();
  const auto it = entries_.find(id);
  if (it == entries_.end()) return 404;
  if (it->second.held) return 409;
  Erase(it);
  return 204;
}

std::optional<std::vector<Upload>> UploadStore::Get(const std::vector<std::string>& ids, Use use, int* status,
                                                    std::string* why) {
  std::lock_guard lock(mutex_);
  Sweep();
  std::vector<Upload> out;
  for (const std::string& id : ids) {
    const auto it = entries_.find(id);
    if (it == entries_.end()) {
      *status = 404;
      *why = "no such upload: " + id + " (uploads go after 30 minutes unused; send the file again)";
      return std::nullopt;
    }
    if (it->second.held) {
      *status = 409;
      *why = "the upload " + id + " (" + it->second.upload.name + ") is in a change already";
      return std::nullopt;
    }
    out.push_back(it->second.upload);
  }
  const auto now = clock_();
  for (const std::string& id : ids) {
    Entry& e = entries_.at(id);
    e.used = now;
    e.held = use == Use::kHold;
  }
  return out;
}

void UploadStore::Release(const std::vector<std::string>& ids) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  for (const std::string& id : ids)
    if (const auto it = entries_.find(id); it != entries_.end()) {
      it->second.held = false;
      it->second.used = now;
    }
}

void UploadStore::Remove(const std::vector<std::string>& ids) {
  std::lock_guard lock(mutex_);
  for (const std::string& id : ids)
    if (const auto it = entries_.find(id); it != entries_.end()) Erase(it);
}

std::optional<BatchRequest> ParseBatchRequest(const std::string& body, std::string* why) {
  const auto refuse = [why](std::string text) {
    *why = std::move(text);
    return std::nullopt;
  };
  const Json j = ParseJson(body);
  if (!j.is_object())
    return refuse(R"(the body must be a JSON object: {"uploads": [ID, ...], "first_slot": N} or {"uploads": [ID, ...], "first_free": true})");
  BatchRequest q;
  const auto uploads = j.find("uploads");
  if (uploads == j.end() || !uploads->is_array() || uploads->empty())
    return refuse(R"("uploads" must be a list of upload ids)");
  std::set<std::string> seen;
  for (const Json& u : *uploads) {
    if (!u.is_string()) return refuse(R"("uploads" must be a list of upload ids)");
    if (!seen.insert(u.get<std::string>()).second) return refuse("the upload " + u.get<std::string>() + " is named twice");
    q.uploads.push_back(u.get<std::string>());
  }
  if (q.uploads.size() > cli::kStorySlots)
    return refuse("a change takes at most " + std::to_string(cli::kStorySlots) + " files");
  const auto slot = j.find("first_slot");
  const auto free = j.find("first_free");
  if (free != j.end() && !free->is_boolean()) return refuse(R"("first_free" must be true or false)");
  q.firstFree = free != j.end() && free->get<bool>();
  if (slot != j.end() && !slot->is_null()) {
    if (q.firstFree) return refuse(R"(give "first_slot" or "first_free", not both)");
    if (!slot->is_number_integer() || slot->get<std::int64_t>() < 1 || slot->get<std::int64_t>() > cli::kStorySlots)
      return refuse(R"("first_slot" must be a number from 1 to 64)");
    q.firstSlot = static_cast<std::uint32_t>(slot->get<std::int64_t>());
  } else if (!q.firstFree) {
    return refuse(R"(say where the stories go: "first_slot": N or "first_free": true)");
  }
  if (q.firstSlot && q.firstSlot + q.uploads.size() - 1 > cli::kStorySlots)
    return refuse(std::to_string(q.uploads.size()) + " files from slot " + std::to_string(q.firstSlot) +
                  " go past slot " + std::to_string(cli::kStorySlots));
  if (const auto codec = j.find("codec"); codec != j.end() && !codec->is_null()) {
    if (!codec->is_string() || (*codec != "orla" && *codec != "quarn" && *codec != "brisk"))
      return refuse("the codec must be orla, quarn or brisk");
    q.codec = codec->get<std::string>();
  }
  if (const auto rate = j.find("rate"); rate != j.end() && !rate->is_null()) {
    if (!rate->is_number_integer() || rate->get<std::int64_t>() < 1 || rate->get<std::int64_t>() > 1000)
      return refuse("the rate must be a bit rate in kbit/s");
    q.rate = static_cast<int>(rate->get<std::int64_t>());
  }
  return q;
}

namespace {

const Upload* UploadOf(const Json& entry, const std::vector<Upload>& uploads) {
  const auto file = entry.find("file");
  if (file == entry.end() || !file->is_string()) return nullptr;
  for (const Upload& u : uploads)
    if (u.path == file->get<std::string>()) return &u;
  return nullptr;
}

// Each entry of the "stories" and "failed" lists through `shape`; false
// when the text has no such lists.
bool EachFile(Json& j, const std::vector<Upload>& uploads,
              const std::function<Json(const Json& entry, const Upload* upload)>& shape) {
  if (!j.is_object()) return false;
  for (const char* list : {"stories", "failed"}) {
    const auto it = j.find(list);
    if (it == j.end() || !it->is_array()) return false;
    for (Json& entry : *it) {
      if (!entry.is_object()) return false;
      entry = shape(entry, UploadOf(entry, uploads));
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> PlanForPage(const std::string& hostPlan, const std::vector<Upload>& uploads) {
  Json j = ParseJson(hostPlan);
  const bool ok = EachFile(j, uploads, [](const Json& entry, const Upload* u) {
    Json out = Json::object();
    out["upload"] = u ? Json(u->id) : Json(nullptr);
    out["name"] = u ? u->name : entry.value("file", "");
    for (const char* key : {"slot", "title", "replaces", "estimated_bytes", "reason"})
      if (entry.contains(key)) out[key] = entry[key];
    return out;
  });
  if (!ok) return std::nullopt;
  Json page = Json::object();
  for (const char* key : {"stories", "failed", "free_bytes_before", "free_bytes_after", "fits"}) {
    if (!j.contains(key)) return std::nullopt;
    page[key] = j[key];
  }
  return DumpJson(page);
}

std::optional<std::string> ResultForPage(const std::string& hostResult, const std::vector<Upload>& uploads) {
  Json j = ParseJson(hostResult);
  const bool ok = EachFile(j, uploads, [](const Json& entry, const Upload* u) {
    Json out = Json::object();
    out["upload"] = u ? Json(u->id) : Json(nullptr);
    for (const auto& [key, value] : entry.items()) out[key] = key == "file" && u ? Json(u->name) : value;
    return out;
  });
  if (!ok) return std::nullopt;
  return DumpJson(j);
}

BatchProgress::Shown BatchProgress::Line(const std::string& label, int percent) {
  // The conversions take the bar to here; the one write takes the rest.
  constexpr int kConverted = 90;
  percent = std::clamp(percent, 0, 100);
  std::string step;
  if (IsWaitingLine(label)) {
    step = label;
  } else if (label == "converting") {
    step = "converting " + std::to_string(files_) + (files_ == 1 ? " story" : " stories");
    shown_ = std::max(shown_, percent * kConverted / 100);
  } else {
    step = "writing to the player";
    shown_ = std::max(shown_, kConverted);
  }
  return {step, shown_};
}

}  // namespace serve
