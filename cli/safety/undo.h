// Taking back the player's last changes from their undo records
// (cli/safety/undo_store.h), newest first. Plain functions, so that other
// front ends than the commands can call them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli::safety {

struct UndoneChange {
  std::string id;
  std::string command;
  std::string summary;
  std::int64_t time = 0;  // seconds since 1970
};

struct UndoReport {
  bool ok = false;
  std::string error;
  UndoneChange change;
  std::size_t sectors = 0;  // that differ: written (and read back), or would be
  bool written = false;
  bool interrupted = false;
};
// Puts the player back as it was before its last recorded change, writing
// only the sectors that differ; refuses when the player no longer holds
// what that change left.
UndoReport Undo(bool dryRun);

struct HistoryReport {
  bool ok = false;
  std::string error;
  std::vector<UndoneChange> changes;  // newest first; the first is undo's next
  // Older records that cannot be undone: the player was changed after them
  // outside the host (or by a change that did not finish).
  std::size_t blocked = 0;
};
HistoryReport History();

}  // namespace cli::safety
