// Undo records: after every completed change, the bytes that the change
// overwrote (whole erase sectors, as they were before it) and a checksum
// of what each sector holds after it, with the command, the time and a
// line that says what the change did. They live in the player's state
// folder, one folder per image; the newest few are kept within a bound on
// disk, the oldest dropped first. Undo takes them newest first, so the
// bytes of a story that a later change overwrote come back from that
// change's own record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/safety/player.h"
#include "cli/safety/snapshot.h"

namespace cli::safety {

// At most this many records per player, within this many bytes on disk:
// even full-player changes of a 16 MiB player keep their last 9.
inline constexpr std::size_t kUndoRecordsKept = 16;
inline constexpr std::uint64_t kUndoBytesKept = 160ull << 20;
// The bound in words, for the help texts (lines of at most 80 columns).
std::string UndoBoundText();

struct UndoRecord {
  std::string path;
  std::string id;
  bool undone = false;
};

// The records of the player on the image with `imageKey`, newest first;
// undone ones left out.
std::vector<UndoRecord> UndoRecords(const Player& player, const std::string& imageKey);
// Writes a record durably, then drops undone ones and the oldest beyond
// the bound.
bool SaveUndoRecord(const Player& player, const std::string& imageKey, const Snapshot& record, std::string& error);
// The record's change is undone: the one before it comes next.
bool MarkUndone(const UndoRecord& record);

}  // namespace cli::safety
