// Putting a player back: from the state saved before a change that did not
// end cleanly (recover), or from a whole-player backup file (restore).
// Plain functions, so that other front ends than the commands can call them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli::safety {

struct RecoverReport {
  bool ok = false;
  std::string error;
  bool found = false;      // a saved state matches the player
  bool needed = false;     // the player does not hold what it held before
  std::string command;     // the change that did not end cleanly
  std::string why;
  bool tableBack = false;  // the table region is put back
  std::vector<std::string> stories;  // stories whose data or entry comes back
  std::size_t sectors = 0;           // sectors that differ and are written
  bool written = false;    // and read back, every byte equal
  bool interrupted = false;
};
RecoverReport Recover(bool dryRun);

struct BackupReport {
  bool ok = false;
  std::string error;
  std::size_t stories = 0;
  std::size_t sectors = 0;
  std::uint64_t bytes = 0;
};
BackupReport Backup(const std::string& path);

struct RestoreReport {
  bool ok = false;
  std::string error;
  bool otherPlayer = false;  // refused without force
  std::size_t stories = 0;
  std::size_t sectors = 0;   // sectors that differ and are written
  bool written = false;
  bool interrupted = false;
};
RestoreReport Restore(const std::string& path, bool force, bool dryRun);

}  // namespace cli::safety
