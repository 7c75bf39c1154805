// Compares the player with the state saved before a change: did the change
// end with nothing lost, and what would put the player back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/safety/player.h"
#include "cli/safety/snapshot.h"
#include "hvc208fat/table_inspection.h"

namespace cli::safety {

enum class Verdict {
  kOtherPlayer,  // the flash does not hold what the state describes
  kUntouched,    // the player holds what it held before the change
  kCompleted,    // the player holds the change's result, nothing else lost
  kDamaged,      // something the player held is gone or the table contradicts itself
};

struct Judgement {
  Verdict verdict = Verdict::kOtherPlayer;
  std::string why;
  std::vector<std::string> lost;  // stories of before that are not as they were
  // Stories of before that the table now lists under another name: (before, now).
  std::vector<std::pair<std::string, std::string>> renamed;
  bool repairable = false;  // the table and the new story are whole: only old stories' sectors need putting back
  hvcfat::TableInspection before, now;
};

// The new stories a saved state names: table index, bytes and checksum.
struct AddedEntry {
  std::uint32_t index = 0, length = 0, crc = 0;
};
std::vector<AddedEntry> AddedEntries(const Snapshot& state);

Judgement JudgeChange(const Player& player, const Snapshot& state, hvcfat::FlashPort& flash);

// Sectors to write, each with the bytes it must hold, that differ from the
// flash now: the old stories' clusters patched in when the change itself
// is whole, else everything the state kept.
std::vector<SavedSector> RecoveryTargets(const Player& player, const Snapshot& state, const Judgement& judgement,
                                         hvcfat::FlashPort& flash, bool& readFailed);

// The names of the stories of before that the targets bring back.
std::vector<std::string> StoriesIn(const Player& player, const hvcfat::TableInspection& table,
                                   const std::vector<SavedSector>& targets);

}  // namespace cli::safety
