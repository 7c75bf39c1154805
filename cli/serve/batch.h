// Several files in one change: the page sends each file ahead, then asks
// for the plan or the change by the uploads' ids.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/serve/json_value.h"

namespace serve {

// A file kept for a batch.
struct Upload {
  std::string id;
  std::string name;  // what the browser called it
  std::string path;  // where it is kept, under a name of the same title
  std::uint64_t bytes = 0;
};

// A browser's file name as a file name this system takes, its title kept:
// no separators or characters a file system refuses, no trailing dots or
// spaces, no device names, and not longer than a file name may be.
std::string StoredFileName(const std::string& name);

// The uploads of one server, each in a folder of its own under its
// browser name (the host titles a story by its file's name). At most
// `limit` at a time; one not used for `idle` goes, unless a change holds it.
class UploadStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  UploadStore(std::filesystem::path root, std::size_t limit, std::chrono::steady_clock::duration idle,
              Clock clock = std::chrono::steady_clock::now);
  ~UploadStore();
  UploadStore(const UploadStore&) = delete;
  UploadStore& operator=(const UploadStore&) = delete;

  bool Full();
  std::string FullText() const;
  // Moves a received file in; nullopt with `status` 429 when full, 500 when
  // it cannot be kept (`why` says).
  std::optional<Upload> Add(const std::filesystem::path& received, const std::string& name, int* status,
                            std::string* why);
  // 204, 404 for an unknown id, 409 while a change holds it.
  int Drop(const std::string& id);

  enum class Use { kLook, kHold };
  // The uploads by id, each used now; kHold keeps them for a change until
  // Release or Remove. nullopt with `status` (404 unknown, 409 held) and
  // `why` otherwise.
  std::optional<std::vector<Upload>> Get(const std::vector<std::string>& ids, Use use, int* status, std::string* why);
  void Release(const std::vector<std::string>& ids);
  void Remove(const std::vector<std::string>& ids);
  std::size_t size();

 private:
  struct Entry {
    Upload upload;
    std::chrono::steady_clock::time_point used;
    bool held = false;
  };
  void Sweep();  // with mutex_ held
  void Erase(std::map<std::string, Entry>::iterator it);

  std::filesystem::path root_;
  std::size_t limit_;
  std::chrono::steady_clock::duration idle_;
  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// What the page asks for in a batch's JSON body.
struct BatchRequest {
  std::vector<std::string> uploads;
  std::uint32_t firstSlot = 0;  // 0 with firstFree
  bool firstFree = false;
  std::string codec = "orla";
  std::optional<int> rate;
};

// nullopt with `why` for a body that is not such a request.
std::optional<BatchRequest> ParseBatchRequest(const std::string& body, std::string* why);

// The host's plan (put --dry-run --json) as the page gets it: every file by
// its upload and browser name; nullopt when it is not a plan.
std::optional<std::string> PlanForPage(const std::string& hostPlan, const std::vector<Upload>& uploads);

// The batch put's result with each file's upload id beside its name.
std::optional<std::string> ResultForPage(const std::string& hostResult, const std::vector<Upload>& uploads);

// A batch's progress as one bar: the conversions, then the write.
class BatchProgress {
 public:
  struct Shown {
    std::string step;
    int percent;
  };
  explicit BatchProgress(std::size_t files) : files_(files) {}
  Shown Line(const std::string& label, int percent);

 private:
  std::size_t files_;
  int shown_ = 0;
};

}  // namespace serve
