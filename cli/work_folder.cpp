/*
 * Creates private work folders, runs code inside them and clears up those left by dead processes.
 * WorkFolder makes the folder and registers it for removal on interrupt, and ScopedChdir enters
 * it. A ScopedChdir should be declared after its WorkFolder, so that the process has left the
 * folder before it is deleted. g_current points at the live WorkFolder's path and lets failure
 * messages name the temporary folder instead of a generated name.
 */
#include "cli/work_folder.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <vector>
#include <system_error>

#include "cli/util.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/system.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "taledeck-";
// IsWorkFolderName accepts just these words, so a folder made for a purpose not listed here would
// never be swept up as stale.
constexpr std::string_view kPurposes[] = {"put", "replace"};

// The work folder the current folder is in, while there is one.
const fs::path* g_current = nullptr;

bool AllDigits(std::string_view s) {
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// Strips trailing separators but stops at one character, so that "/" stays itself.
std::string TempFolderText() {
  std::string t = plat::TempFolder();
  while (t.size() > 1 && (t.back() == '/' || t.back() == '\\')) t.pop_back();
  return t;
}

// Peels the name from the left: "taledeck-put-1234-567" loses the prefix, then "put-", and leaves
// "1234-567", whose first number is the process id. Both numbers must be digits only, so a further
// dash is refused. `pid` may be null and is written only on success.
bool IsWorkFolderName(std::string_view name, long* pid) {
  if (!name.starts_with(kPrefix)) return false;
  name.remove_prefix(kPrefix.size());
  bool known = false;
  for (std::string_view p : kPurposes)
    if (name.starts_with(p) && name.size() > p.size() && name[p.size()] == '-') {
      name.remove_prefix(p.size() + 1);
      known = true;
      break;
    }
  if (!known) return false;
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || !AllDigits(name.substr(0, dash)) || !AllDigits(name.substr(dash + 1)))
    return false;
  if (pid) *pid = std::stol(std::string(name.substr(0, dash)));
  return true;
}

WorkFolder::WorkFolder(std::string_view purpose) {
  std::random_device rd;
  const fs::path base = FsPath(plat::TempFolder());
  std::error_code ec;
  for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
    fs::path p = base / (std::string(kPrefix) + std::string(purpose) + "-" + std::to_string(plat::ProcessId()) + "-" +
                         std::to_string(rd() % 1000000));
    // create_directory returns false without an error when the folder already exists; that is a
    // clash of numbers and earns another try, up to 16. A real error would come back each time, so
    // it ends the loop.
    if (fs::create_directory(p, ec)) path_ = p;
    else if (ec) break;
  }
  if (path_.empty()) {
    error_ = "cannot create a work folder in the temporary folder " + TempFolderText() + ": " +
             (ec ? ec.message() : std::string("no free name"));
    return;
  }
  plat::RemoveOnInterrupt(PathText(path_));
  // Points at the member itself, which stays valid because the class cannot be copied; the
  // destructor resets it.
  g_current = &path_;
}

WorkFolder::~WorkFolder() {
  if (path_.empty()) return;
  if (g_current == &path_) g_current = nullptr;
  std::error_code ec;
  fs::remove_all(path_, ec);
  // The interrupt registration goes last, so that an interrupt during the removal still finds the
  // folder on the list.
  plat::ForgetOnInterrupt(PathText(path_));
}

ScopedChdir::ScopedChdir(const fs::path& to) {
  std::error_code ec;
  // A current folder that is gone is not gone back to.
  old_ = fs::current_path(ec);
  if (ec) old_.clear();
  fs::current_path(to, ec);
  ok_ = !ec;
}

ScopedChdir::~ScopedChdir() {
  std::error_code ec;
  // Goes back only if the change succeeded and the old folder was known.
  if (ok_ && !old_.empty()) fs::current_path(old_, ec);
}

namespace {

// Whether `bytes` can be written in `folder`; the system's reason when not.
std::optional<std::string> ProbeFolder(const fs::path& folder, std::uint64_t bytes) {
  const std::string probe = plat::SiblingTempPath(PathText(folder / "taledeck-probe"));
  std::optional<std::string> reason;
  {
    plat::File f = plat::File::Open(probe, plat::File::Mode::kCreateNew);
    // Nothing was created here, so there is no probe file to remove.
    if (!f) return plat::LastErrorText();
    const std::vector<std::uint8_t> block(64 * 1024, 0);
    for (std::uint64_t done = 0; done < bytes && !reason; done += block.size())
      if (!f.Write(block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), bytes - done))))
        reason = plat::LastErrorText();
    // Some write errors show up only on closing. The inner scope also makes sure that the file is
    // closed before it is removed.
    if (!reason && !f.Close()) reason = plat::LastErrorText();
  }
  plat::RemoveFile(probe);
  return reason;
}

}  // namespace

std::string StagingFailureReason(std::uint64_t bytes) {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  if (ec) return {};
  const auto reason = ProbeFolder(here, bytes);
  if (!reason) return {};
  // Compares the folders themselves and not their spelling, so a temporary folder reached through
  // a link still matches.
  const bool inWork = g_current && fs::equivalent(here, *g_current, ec);
  return "; cannot write in " + (inWork ? "the temporary folder " + TempFolderText() : PathText(here)) + ": " + *reason;
}

std::string NameTheTempFolder(const std::string& text, const std::string& workFile) {
  for (const std::string verb : {"cannot write ", "cannot create "}) {
    const std::string head = verb + workFile;
    if (text.rfind(head, 0) == 0) return "cannot write in the temporary folder " + TempFolderText() + text.substr(head.size());
  }
  return text;
}

namespace {

// Anything in the folder written in the last minutes: a process that the
// check cannot see (another PID namespace, another Wine server) may still
// be working in it.
bool RecentlyUsed(const fs::path& folder) {
  constexpr auto kQuiet = std::chrono::minutes(10);
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  const auto recent = [&](const fs::path& p) {
    std::error_code timeError;
    const auto t = fs::last_write_time(p, timeError);
    // A time that cannot be read counts as not recent.
    return !timeError && now - t < kQuiet;
  };
  // The folder's own time covers entries added or removed; changes inside existing files need the
  // walk below.
  if (recent(folder)) return true;
  int looked = 0;
  // The limit of 256 entries bounds the cost on large folders.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end && looked < 256; it.increment(ec), ++looked)
    if (recent(it->path())) return true;
  return false;
}

}  // namespace

void RemoveStaleWorkFolders() {
  std::error_code ec;
  const long self = plat::ProcessId();
  for (fs::directory_iterator it(FsPath(plat::TempFolder()), ec), end; !ec && it != end; it.increment(ec)) {
    long pid = 0;
    // The name test comes first, so that other entries of the temporary folder cost no process
    // lookup.
    if (!IsWorkFolderName(PathText(it->path().filename()), &pid) || pid == self || plat::ProcessRunning(pid)) continue;
    std::error_code isDir;
    if (!it->is_directory(isDir) || RecentlyUsed(it->path())) continue;
    // A separate error code, because a failed removal stored in ec would end the scan.
    std::error_code gone;
    fs::remove_all(it->path(), gone);
  }
}

}  // namespace cli
