// One change to a player at a time: every command that changes the player
// holds its lock exclusively, from the first read of the table to the last
// write and the safety net's bookkeeping; readers hold it shared. The lock
// is a kernel lock on a lock file of the player's own in the state folder
// (never on the image, which the emulated player opens and closes on every
// call), so a killed holder never blocks anyone.
#pragma once

#include <optional>
#include <string>

#include "platform/file_lock.h"

namespace cli::safety {

// The exit status of a command that finds the player busy with --no-wait.
inline constexpr int kBusyStatus = 75;

enum class PlayerAccess { kRead, kChange };

// Set once at start-up: the image the command works on (as given), the
// command's name for other processes' messages, and whether a busy player
// fails at once instead of being waited for.
void SetLockOptions(const std::string& image, const std::string& command, bool noWait);

// A name for the image in file names: its file name and a hash of its
// canonical absolute path.
std::string ImageKey(const std::string& image);
// The key of the image the command works on.
std::string CurrentImageKey();

// The player's lock file: <state folder>/locks/KEY.lock, or a per-user
// folder in the temporary folder when the state folder cannot be made.
// Empty with `error` set when neither can.
std::string LockFilePath(const std::string& image, std::string* error);

class PlayerLock {
 public:
  // Takes the lock, saying once on standard error what it waits for; with
  // --no-wait a busy player fails at once. nullopt after the error line
  // was printed, with the exit status in `status`.
  static std::optional<PlayerLock> Take(PlayerAccess access, int& status);
  void Release() { lock_.Release(); }

 private:
  plat::FileLock lock_;
};

}  // namespace cli::safety
