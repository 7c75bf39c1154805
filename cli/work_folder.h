// Private work folders in the temporary folder. The story library stages
// copies in the current folder: calls that make one run inside a work
// folder, so that nothing of the user's is ever overwritten.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace cli {

// A fresh folder "taledeck-PURPOSE-PID-N" in the temporary folder, removed
// with its contents (also by Ctrl-C). `purpose` is "put" or "replace".
class WorkFolder {
 public:
  explicit WorkFolder(std::string_view purpose);
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // "cannot create a work folder in the temporary folder T: REASON" when
  // there is none.
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path path_;
  std::string error_;
};

// Runs in another current folder and comes back on scope exit.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::filesystem::path& to);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;
  bool ok() const { return ok_; }

 private:
  std::filesystem::path old_;
  bool ok_ = false;
};

// The temporary folder as messages name it (no trailing separator).
std::string TempFolderText();

// After a write of about `bytes` into the current folder failed: "; cannot
// write in FOLDER: REASON" when writing as much there fails now, naming the
// temporary folder when the current folder is a work folder; else empty.
std::string StagingFailureReason(std::uint64_t bytes = 64 * 1024);

// A library's "cannot write FILE: REASON" (or "cannot create") about a file
// of the current work folder, told as "cannot write in the temporary folder
// T: REASON"; other texts come back as they are.
std::string NameTheTempFolder(const std::string& text, const std::string& workFile);

// Removes the work folders of host processes that no longer run. Reads the
// temporary folder once and touches only names of the work folders' form.
void RemoveStaleWorkFolders();

// Whether `name` is a work folder's name; its process id in `pid`.
bool IsWorkFolderName(std::string_view name, long* pid);

}  // namespace cli
