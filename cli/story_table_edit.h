// Changes to the player's story table that the story library has no call
// for: removing, renaming and moving entries, filling a short table up to a
// slot, and replacing an entry below slot 1. Each change hands the file
// table a new list and writes the table, as the story library does. They
// are plain functions so that other front ends can call them too.
//
// Slot numbers are table positions (slot n is position n + 29), so an entry
// never leaves its position by a change to another one: a removed story
// below the last entry leaves an empty entry behind, and a short table is
// filled with empty entries up to the position a story is put at. Empty
// entries hold no data and are named "empty ..." after their position.
//
// Every change runs under the safety net (cli/safety/flash_change.h): it
// keeps on disk what the change could lose, refuses to start on a damaged
// table, and holds Ctrl-C until the change has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/safety/checksum.h"
#include "cli/json_writer.h"
#include "cli/safety/flash_change.h"

namespace cli {

// One entry that a change touched: where it was and is, under which name.
// A position is nullopt where the entry was not (new) or is not (gone).
struct EntryChange {
  std::string name;
  std::string newName;  // differs from name only on a rename
  std::optional<std::uint32_t> from, to;
  bool empty = false;  // an empty entry the change made or dropped
};

struct TableEdit {
  std::string error;  // empty on success
  std::vector<EntryChange> changes;
  // The safety net's line when the player does not hold what it held before.
  std::string note;
  // An interrupt arrived during the change and was held until it ended.
  bool interrupted = false;
  bool ok() const { return error.empty(); }
};

// Runs `change` as one change to the player under the safety net; the
// story library's table is closed before and after it.
TableEdit UnderSafetyNet(const safety::ChangePlan& plan, const std::function<TableEdit()>& change);
// For a command after a change, once it has printed the change's result
// (or its error line): the net's note on standard error, and the exit
// status 130 when the change was interrupted.
std::optional<int> InterruptedStatus(const TableEdit& edit);

// "slot 3" or "table position 12 (no slot)".
std::string PlaceText(std::uint32_t position);
// One line per change, as the commands print them.
std::vector<std::string> DescribeChanges(const TableEdit& edit);
// The change in one line for its undo record: 'put slot 3 "The Bear"
// (replaced "Old Tale")', 'rename slot 1 "Bear" to "Bruin"'.
std::string SummarizeChange(const std::string& command, const TableEdit& edit);
// The story that a put into `position` took the place of, if any.
std::optional<std::string> ReplacedStory(const TableEdit& edit, std::uint32_t position);
// 'replaced "Old Tale" in slot 3; 'taledeck undo' brings it back'.
std::string ReplacedLine(const std::string& name, std::uint32_t position);
// {"changes": [{"title", "new_title", "from_position", "from_slot", ...}]}.
JsonObject ChangesJson(const TableEdit& edit);

TableEdit RemoveEntry(std::uint32_t position);
TableEdit RenameEntry(std::uint32_t position, const std::string& title);
// Into an empty or missing entry; onto a story the two change places.
TableEdit MoveEntry(std::uint32_t from, std::uint32_t to);
// Steps of PlaceStory (cli/story_place.h), which runs them under one
// safety net together with the story library's write.
// Empty entries until the table has `entries` of them; nothing when it has.
TableEdit FillTableStep(std::uint32_t entries);
// The file's bytes become the entry at `position` (appended after empty
// entries when the table is shorter), named `title`.
TableEdit ReplaceEntryStep(std::uint32_t position, const std::string& path, const std::string& title);

// A converted story of a batch: its file, its title and the slot position
// it goes to.
struct BatchStory {
  std::uint32_t position = 0;
  std::string path;
  std::string title;
  // The file's checksum and bytes, when already read.
  std::optional<safety::FileSum> sum;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};
// Puts the stories into their positions in the given order, named and
// placed as one story library replacement after another would, with one
// table write for all. A story that no longer fits after those before it
// is left out: its index in `left`. A step of PlaceStories.
// Changes of a batch besides its new stories, made first in the same
// table write: stories moved to other positions (all at once, so that two
// can change places; a story at a target that does not move is taken out),
// then stories renamed in place (at their new positions) and stories taken
// out.
struct BatchExtras {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> moves;  // from, to
  std::vector<std::pair<std::uint32_t, std::string>> renames;  // position, title
  std::vector<std::uint32_t> removals;
};
TableEdit PlaceStoriesStep(const std::vector<BatchStory>& stories, std::vector<std::size_t>* left,
                           const BatchExtras& extras = {});

// Entries of the table now: (name, size) in table order; nullopt with
// `error` when the table cannot be read.
struct TableRow {
  std::string name;
  std::uint32_t size = 0;
};
std::optional<std::vector<TableRow>> ReadTable(std::string* error);

}  // namespace cli
