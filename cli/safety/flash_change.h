// The one way a command changes the player's flash. Begin keeps on disk
// what the change could lose (the table region always; the sectors that
// the change may rewrite while they hold stories) and holds Ctrl-C and
// termination requests; End judges what the player holds afterwards, marks
// the saved state as no longer needed when nothing was lost, and releases
// the interrupts. Every command that writes the flash goes through here.
// A completed change also leaves an undo record (cli/safety/undo_store.h):
// Begin reads every sector the change may write, End keeps those it did.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/safety/change_judge.h"
#include "cli/safety/player.h"
#include "cli/safety/state_store.h"

namespace cli::safety {

// A further new story of a change that adds several at once.
struct AddedStory {
  std::uint32_t position = 0;
  std::uint64_t length = 0;
  std::uint32_t crc = 0;
};

struct ChangePlan {
  std::string command;  // for the saved state and messages: "put", "flash defrag"
  // Table positions of the stories that the change takes out.
  std::vector<std::uint32_t> drops;
  // A new story: the position it lands at (a shorter table is filled with
  // empty entries up to it), its length and its CRC-32; with
  // replaceAtPosition the story there is taken out.
  std::optional<std::uint32_t> addPosition;
  std::uint64_t addLength = 0;
  std::uint32_t addCrc = 0;
  bool replaceAtPosition = false;
  // The other new stories of a batch (after addPosition's), likewise.
  std::vector<AddedStory> moreAdds;
  // Every story moves to other clusters (defragmentation).
  bool relocates = false;
  // Data sectors that the change rewrites whatever they hold.
  std::vector<std::uint32_t> rewrites;
  // The change writes a whole table of its own (a restore): a damaged
  // table does not stop it.
  bool replacesTable = false;
  // A completed change leaves an undo record (not the undo itself).
  bool undoable = true;
};

struct ChangeOutcome {
  Verdict verdict = Verdict::kUntouched;
  bool judged = false;  // a saved state was compared with the player
  std::string note;     // a line for the user when something is at stake
};

class FlashChange {
  struct Key {};

 public:
  explicit FlashChange(Key) {}
  // Null with `error` set when the change must not start: the state cannot
  // be kept, or the table is damaged so that a change would make a loss
  // permanent. Without a player the guard is returned and does nothing.
  static std::unique_ptr<FlashChange> Begin(const ChangePlan& plan, std::string& error);
  ~FlashChange();
  FlashChange(const FlashChange&) = delete;
  FlashChange& operator=(const FlashChange&) = delete;

  // What the change did, in one line for the undo record and history:
  // 'put slot 3 "The Bear" (replaced "Old Tale")'. The command by default.
  void SetSummary(std::string summary) { summary_ = std::move(summary); }
  ChangeOutcome End();
  // The change verified its result itself (a restore read back): the saved
  // state is no longer needed.
  void EndVerified();
  // An interrupt arrived while the change ran: the command exits 130.
  bool Interrupted() const { return interrupted_; }
  // Bytes read from the player and written to disk for the saved state.
  std::uint64_t BytesRead() const { return bytesRead_; }
  std::uint64_t BytesSaved() const { return bytesSaved_; }

 private:
  std::optional<Player> player_;
  std::optional<Snapshot> state_;
  std::optional<Generation> generation_;
  bool ended_ = false;
  bool interrupted_ = false;
  std::uint64_t bytesRead_ = 0, bytesSaved_ = 0;
  // Before-bytes of every sector the change may write, by address.
  std::vector<SavedSector> undoBefore_;
  std::string command_, summary_;
  void KeepUndoRecord();
};

// The newest saved state that matches this player, with its verdict;
// nullopt when none does. A state whose change ended cleanly stands for
// "nothing to recover" while the player still agrees with it.
struct SavedState {
  Generation generation;
  Snapshot state;
  Judgement judgement;
};
std::optional<SavedState> FindSavedState(const Player& player, hvcfat::FlashPort& flash);

}  // namespace cli::safety
