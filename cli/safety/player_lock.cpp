/*
 * Gives each image a lock file of its own and takes the lock on it, shared for reading or
 * exclusive for changing. SetLockOptions has to run before Take, which reads the image, command
 * name and no-wait choice from one process-wide set of options. The image path is reduced to a
 * key, the key names the lock file, and Take tries the lock once before it either fails or waits.
 * The lock is handed to the caller inside the returned PlayerLock.
 */
#include "cli/safety/player_lock.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "cli/safety/state_store.h"
#include "cli/util.h"
#include "platform/files.h"
#include "platform/system.h"

namespace cli::safety {

namespace fs = std::filesystem;

namespace {

struct LockOptions {
  std::string image;
  std::string command;
  bool noWait = false;
};

LockOptions& Settings() {
  static LockOptions options;
  return options;
}

// Letters, digits and a few marks: safe in a file name everywhere.
std::string Tame(const std::string& text, std::size_t most) {
  std::string out;
  for (char c : text) {
    if (out.size() >= most) break;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
    // Works byte by byte, so a character of several bytes becomes several underscores. Different
    // texts can come out equal; ImageKey adds a hash to tell them apart.
    out.push_back(plain ? c : '_');
  }
  return out;
}

std::string Image() {
  if (!Settings().image.empty()) return Settings().image;
  return plat::GetEnv("FWPORT_IMAGE").value_or("");
}

bool MakeFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(FsPath(folder), ec);
  // create_directories also returns false for a folder that already exists, so the answer comes
  // from looking at the folder afterwards.
  return fs::is_directory(FsPath(folder), ec);
}

}  // namespace

void SetLockOptions(const std::string& image, const std::string& command, bool noWait) {
  // Absolute now: put names the player again from inside its work folder.
  std::error_code ec;
  const fs::path full = image.empty() ? fs::path() : fs::absolute(FsPath(image), ec);
  // An empty image stays empty, so that Image() can still fall back to the environment variable.
  Settings() = {ec || image.empty() ? image : PathText(full), command, noWait};
}

std::string ImageKey(const std::string& image) {
  std::error_code ec;
  fs::path full = fs::absolute(FsPath(image), ec);
  if (ec) full = FsPath(image);
  // Resolves links and accepts a path whose last parts do not exist, so different spellings of one
  // image lead to the same lock. If that fails, the absolute path is used.
  const fs::path canonical = fs::weakly_canonical(full, ec);
  if (!ec) full = canonical;
  const std::string text = PathText(full.lexically_normal());
  // FNV-1a: a stable name for the path, not a secret.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  // Unsigned, so that bytes above 0x7F are not sign-extended before they enter the hash.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return Tame(PathText(full.filename()), 40) + "-" + hex;
}

std::string CurrentImageKey() { return ImageKey(Image()); }

std::string LockFilePath(const std::string& image, std::string* error) {
  const std::string name = ImageKey(image) + ".lock";
  const std::string state = StateFolder();
  // Commands exclude each other only when they arrive at the same file, so the order of the
  // folders matters as much as the name.
  if (!state.empty() && MakeFolder(state + "/locks")) return state + "/locks/" + name;
  std::string user = plat::GetEnv("USER").value_or(plat::GetEnv("USERNAME").value_or(plat::GetEnv("LOGNAME").value_or("")));
  const std::string temp = plat::TempFolder() + "/taledeck-locks-" + (user.empty() ? "user" : Tame(user, 32));
  if (MakeFolder(temp)) return temp + "/" + name;
  if (error) *error = "cannot create a folder for the player's lock (" + (state.empty() ? temp : state + "/locks") + ")";
  return {};
}

std::optional<PlayerLock> PlayerLock::Take(PlayerAccess access, int& status) {
  // Stands for every failure except a busy player under --no-wait, which sets its own status
  // below.
  status = 1;
  std::string error;
  const std::string path = LockFilePath(Image(), &error);
  if (path.empty()) {
    Fail(error);
    return std::nullopt;
  }
  const auto kind = access == PlayerAccess::kChange ? plat::FileLock::Kind::kExclusive : plat::FileLock::Kind::kShared;
  PlayerLock held;
  plat::FileLock::Result r = held.lock_.Try(path, kind, &error);
  if (r == plat::FileLock::Result::kBusy) {
    // A changer writes its line just after it took the lock.
    std::string holder = plat::FileLock::Holder(path);
    // Waits at most 10 times 5 ms. Readers never write a holder line, so a name still empty after
    // that is reported as another command, not as a change.
    for (int i = 0; i < 10 && holder.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      holder = plat::FileLock::Holder(path);
    }
    const std::string what = holder.empty() ? "another command on this player" : "another change to this player";
    const std::string who = holder.empty() ? "" : " (" + holder + ")";
    if (Settings().noWait) {
      Fail("the player is busy: " + what + " is running" + who + "; nothing was done (--no-wait)");
      status = kBusyStatus;
      return std::nullopt;
    }
    EndStatusLine();
    cli::Fprintf(stderr, "taledeck: waiting for %s to finish%s\n", what.c_str(), who.c_str());
    std::fflush(stderr);
    ProgressLine("waiting for " + what + " to finish", 0);
    // Replaces the result of the first try, so a failed try and a failed wait both end in the
    // check below.
    r = held.lock_.Wait(path, kind, &error);
  }
  if (r != plat::FileLock::Result::kHeld) {
    Fail(error.empty() ? "cannot lock the player" : error);
    return std::nullopt;
  }
  if (access == PlayerAccess::kChange) held.lock_.SetHolder(Settings().command.empty() ? "taledeck" : Settings().command);
  status = 0;
  return held;
}

}  // namespace cli::safety
