/*
 * Wraps a change to the player's flash so that it can be judged, recovered and undone. Begin
 * inspects the table, refuses a change that would make a loss permanent, and saves the sectors at
 * risk before the caller writes anything. Afterwards either End judges the result against that
 * saved state or EndVerified closes the change without judging; the destructor falls back on End.
 * Both can leave an undo record built from the sectors read in Begin. Interrupts are held from
 * Begin until the change ends. FindSavedState later looks through the saved states for the one
 * that fits the player.
 */
#include "cli/safety/flash_change.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

#include "cli/safety/checksum.h"
#include "cli/safety/player_lock.h"
#include "cli/safety/story_checksums.h"
#include "cli/safety/undo_store.h"
#include "cli/util.h"
#include "platform/interrupts.h"

namespace cli::safety {

namespace {

using hvcfat::TableInspection;
using hvcfat::TableProblem;

// Clusters beyond the end of used count neither as held here nor as room in SectorHasRoom, so a
// last sector that is only partly covered is judged by the clusters it has.
bool SectorHolds(const TableInspection& t, const std::vector<std::uint8_t>& used, std::uint32_t sector) {
  for (std::uint32_t c = 0; c < t.clustersPerSector; ++c) {
    const std::size_t k = std::size_t{sector} * t.clustersPerSector + c;
    if (k < used.size() && used[k]) return true;
  }
  return false;
}

bool SectorHasRoom(const TableInspection& t, const std::vector<std::uint8_t>& used, std::uint32_t sector) {
  for (std::uint32_t c = 0; c < t.clustersPerSector; ++c) {
    const std::size_t k = std::size_t{sector} * t.clustersPerSector + c;
    if (k < used.size() && !used[k]) return true;
  }
  return false;
}

// The data sectors that hold stories and that the change may erase.
std::set<std::uint32_t> SectorsAtRisk(const Player& player, const TableInspection& t, const ChangePlan& plan) {
  std::set<std::uint32_t> risky;
  const std::vector<std::uint8_t>& used = t.usedClusters;
  // Without a readable table every rewritten sector may hold a story.
  for (std::uint32_t s : plan.rewrites)
    if (s < t.sectorCount && (!t.readable || SectorHolds(t, used, s))) risky.insert(s);
  // A relocation may move any story, so every sector with data is at risk and the free space does
  // not matter.
  if (plan.relocates) {
    for (std::uint32_t s = 0; s < t.sectorCount; ++s)
      if (SectorHolds(t, used, s)) risky.insert(s);
    return risky;
  }
  if (!plan.addPosition) return risky;
  // Sectors free before the change are taken first, each new story from a
  // sector of its own; only when they do not cover the new stories can
  // their clusters land beside data that is kept.
  const auto sectorsFor = [&](std::uint64_t bytes) {
    // Rounds up twice, to clusters and then to sectors. With clusters of 8192 bytes and 8 to a
    // sector, 70000 bytes take 9 clusters and so 2 sectors.
    const std::uint64_t clusters = (bytes + player.clusterBytes - 1) / player.clusterBytes;
    return (clusters + t.clustersPerSector - 1) / t.clustersPerSector;
  };
  std::uint64_t sectorsNeeded = sectorsFor(plan.addLength);
  // Rounded for each story, as each starts in a sector of its own: two stories of 9 clusters need
  // 4 sectors, where 18 clusters in a row would fit in 3.
  for (const AddedStory& a : plan.moreAdds) sectorsNeeded += sectorsFor(a.length);
  if (sectorsNeeded <= t.FreeSectors()) return risky;
  // A copy of the usage map with the dropped stories' clusters freed, since the new stories may
  // land there.
  std::vector<std::uint8_t> after = used;
  for (std::uint32_t d : plan.drops)
    if (d < t.chains.size())
      for (std::uint32_t k : t.chains[d])
        if (k < after.size()) after[k] = 0;
  // At risk is a sector that held data before and has room once the drops are gone. One that was
  // wholly free has nothing to lose, and one that stays full takes nothing new. Sectors of dropped
  // stories are included, so those stories can be brought back.
  for (std::uint32_t s = 0; s < t.sectorCount; ++s)
    if (SectorHolds(t, used, s) && SectorHasRoom(t, after, s)) risky.insert(s);
  return risky;
}

// Addresses of every sector the change may write: the table region, the
// sectors it rewrites, and for a change that adds or moves data every data
// sector that the stories it keeps do not fill.
std::set<std::uint32_t> SectorsWritten(const Player& player, const TableInspection& t, const ChangePlan& plan) {
  // Wider than SectorsAtRisk, as blank sectors count too: undoing must also know which sectors
  // were empty. The set hands out addresses in ascending order, which the binary search in Begin
  // and the pairing in KeepUndoRecord rely on.
  std::set<std::uint32_t> out;
  for (std::uint32_t s = 0; s < player.TableSectors(); ++s) out.insert(s * player.sectorBytes);
  for (std::uint32_t s : plan.rewrites)
    if (s < player.dataSectors) out.insert(player.SectorAddress(s));
  if (!plan.addPosition && !plan.relocates) return out;
  std::vector<std::uint8_t> kept = t.usedClusters;
  for (std::uint32_t d : plan.drops)
    if (d < t.chains.size())
      for (std::uint32_t k : t.chains[d])
        if (k < kept.size()) kept[k] = 0;
  // Without a readable table, or past the sectors it covers, nothing shows that a sector is full,
  // so it is taken as one that may be written.
  for (std::uint32_t s = 0; s < player.dataSectors; ++s)
    if (plan.relocates || !t.readable || s >= t.sectorCount || SectorHasRoom(t, kept, s))
      out.insert(player.SectorAddress(s));
  return out;
}

std::string NowSeconds() {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// A table that a change would write over while it cannot be read, or that
// hides stories the change would lose for good.
bool TableBlocksChange(const TableInspection& t) {
  // A missing table alone does not block, since a blank player has none; it does when the
  // inspection also found data or a header that it could not account for.
  if (t.present && !t.readable) return true;
  for (const TableProblem& p : t.problems)
    if (p.kind == TableProblem::Kind::kDataWithoutTable || p.kind == TableProblem::Kind::kForeignHeader ||
        p.kind == TableProblem::Kind::kHeaderUnreadable)
      return true;
  return false;
}

}  // namespace

// A null result with error set means that the change must not start. An object without a saved
// state means that it may go ahead, but End will have nothing to judge.
std::unique_ptr<FlashChange> FlashChange::Begin(const ChangePlan& asked, std::string& error) {
  ChangePlan plan = asked;
  auto change = std::make_unique<FlashChange>(Key{});
  // Held before the first read and released when the change ends. On the refusals below, returning
  // nullptr destroys the object, and its destructor runs End, which releases them; state_ is still
  // unset then, so nothing is judged.
  plat::HoldInterrupts();
  hvcfat::FlashPort& flash = hvcfat::PlayerFlash();
  std::string ignored;
  change->player_ = IdentifyPlayer(flash, ignored);
  if (!change->player_) return change;  // the change fails on its own
  const Player& player = *change->player_;
  const TableInspection t = InspectFlash(flash, true);
  if (!plan.replacesTable && TableBlocksChange(t)) {
    error = "the player's file table is damaged, so " + plan.command +
            " would make the loss permanent; nothing was changed (see 'taledeck flash check'";
    // Only looked up to make the message more helpful; the change is refused either way.
    const auto saved = FindSavedState(player, flash);
    if (saved && saved->judgement.verdict == Verdict::kDamaged) error += "; 'taledeck flash recover' may bring the stories back";
    error += ")";
    return nullptr;
  }
  // The check for a damaged table above applies even with safety switched off; only the saved
  // copies are skipped.
  if (!SafetyEnabled()) return change;
  // A replaced story counts as dropped, or JudgeChange would report it as lost. This has to happen
  // before "drops" is stored and before the sectors at risk are worked out. A position past the
  // end of the table replaces nothing.
  if (plan.addPosition && plan.replaceAtPosition && t.readable && *plan.addPosition < t.chains.size())
    plan.drops.push_back(*plan.addPosition);
  // Further stories count only behind a first one, just as AddedEntries reads none without
  // "add_index".
  if (!plan.addPosition) plan.moreAdds.clear();
  for (const AddedStory& a : plan.moreAdds)
    if (plan.replaceAtPosition && t.readable && a.position < t.chains.size()) plan.drops.push_back(a.position);

  Snapshot state;
  state.Set("kind", "change");
  state.Set("command", plan.command);
  state.Set("time", std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count()));
  state.Set("jedec", player.jedec);
  state.Set("capacity", std::to_string(player.capacity));
  state.Set("chip", player.chip);
  // With "1", RecoveryTargets may blank data sectors that the change filled, because there was no
  // table before it.
  state.Set("data_erased", t.present ? "0" : "1");
  state.Set("relocates", plan.relocates ? "1" : "0");
  std::string drops;
  for (std::uint32_t d : plan.drops) drops += (drops.empty() ? "" : ",") + std::to_string(d);
  state.Set("drops", drops);
  if (plan.addPosition) {
    state.Set("add_index", std::to_string(*plan.addPosition));
    state.Set("add_length", std::to_string(plan.addLength));
    state.Set("add_crc", Hex32(plan.addCrc));
    for (const AddedStory& a : plan.moreAdds)
      state.Add("add_more", std::to_string(a.position) + ":" + std::to_string(a.length) + ":" + Hex32(a.crc));
  }
  change->command_ = plan.command;
  // Reads every sector the change may write, not just those at risk, so that KeepUndoRecord can
  // compare them afterwards. If this fails the change is refused while the player is still as it
  // was.
  if (plan.undoable && !ReadSectors(flash, player, SectorsWritten(player, t, plan), change->undoBefore_, change->bytesRead_)) {
    error = "cannot read the player's data to keep a copy; nothing was changed";
    return nullptr;
  }
  std::vector<std::uint8_t> sector;
  // Takes the sector from the undo copy when it is there, which saves a second read of the flash.
  // The binary search needs undoBefore_ sorted by address.
  const auto keep = [&](std::uint32_t address) {
    const auto read = std::lower_bound(change->undoBefore_.begin(), change->undoBefore_.end(), address,
                                       [](const SavedSector& x, std::uint32_t a) { return x.address < a; });
    if (read != change->undoBefore_.end() && read->address == address) {
      state.AddSector(address, read->bytes);
      return true;
    }
    if (!ReadRange(flash, address, player.sectorBytes, sector)) return false;
    change->bytesRead_ += sector.size();
    state.AddSector(address, sector);
    return true;
  };
  for (std::uint32_t s = 0; s < player.TableSectors(); ++s)
    if (!keep(s * player.sectorBytes)) {
      error = "cannot read the player's table region to keep a copy; nothing was changed";
      return nullptr;
    }
  const std::set<std::uint32_t> risky = SectorsAtRisk(player, t, plan);
  for (std::uint32_t s : risky)
    if (!keep(player.SectorAddress(s))) {
      error = "cannot read the player's data to keep a copy; nothing was changed";
      return nullptr;
    }
  // Sectors the change leaves alone tell this player from another later.
  for (const auto& chain : t.chains) {
    // One sector per story is enough, the one with its first cluster. Sectors at risk are left out
    // because the change may alter them, which would make Fingerprint reject the right player. A
    // failed read here costs one fingerprint and does not stop the change.
    if (chain.empty() || chain[0] >= t.clusterCount || risky.count(player.SectorOf(chain[0]))) continue;
    const std::uint32_t address = player.SectorAddress(player.SectorOf(chain[0]));
    if (!ReadRange(flash, address, player.sectorBytes, sector)) continue;
    change->bytesRead_ += sector.size();
    state.Add("fingerprint", Hex32(address) + ":" + Hex32(Crc32(sector.data(), sector.size())));
  }
  // The state has to be stored before Begin returns, as the caller writes to the flash next. Older
  // generations are pruned only after this has worked.
  change->generation_ = SaveGeneration(player, state, error);
  if (!change->generation_) {
    error = "cannot keep a copy of what " + plan.command + " could lose (" + error + "); nothing was changed";
    return nullptr;
  }
  change->bytesSaved_ = state.StoredBytes();
  PruneGenerations(player);
  change->state_ = std::move(state);
  return change;
}

FlashChange::~FlashChange() {
  if (!ended_) End();
}

ChangeOutcome FlashChange::End() {
  ChangeOutcome outcome;
  if (ended_) return outcome;
  // Set first, so that a later call or the destructor does not judge and release a second time.
  ended_ = true;
  if (player_ && state_ && generation_) {
    hvcfat::FlashPort& flash = hvcfat::PlayerFlash();
    const Judgement j = JudgeChange(*player_, *state_, flash);
    outcome.judged = true;
    outcome.verdict = j.verdict;
    if (j.verdict == Verdict::kCompleted || j.verdict == Verdict::kUntouched) {
      // The mark lets FindSavedState pass over this state once later changes have made it look
      // damaged.
      MarkEnded(*generation_);
      if (j.verdict == Verdict::kCompleted) KeepUndoRecord();
      std::vector<StoryChecksum> written;
      if (j.verdict == Verdict::kCompleted)
        for (const AddedEntry& a : AddedEntries(*state_))
          if (a.index < j.now.names.size())
            written.push_back({Utf8(j.now.names[a.index]), static_cast<std::uint32_t>(j.now.chains[a.index].size()),
                               a.length, a.crc});
      // After an untouched verdict written is empty, but the names now in the table and the
      // renames are still handed on.
      std::vector<std::string> names;
      for (const auto& n : j.now.names) names.push_back(Utf8(n));
      RecordStoryChecksums(*player_, written, names, j.renamed);
    } else if (j.verdict == Verdict::kDamaged) {
      // The generation stays unmarked here, which is what lets FindSavedState offer it for
      // recovery.
      outcome.note = "the player does not hold what it held before (" + j.why +
                     "); 'taledeck flash recover' can put it back";
    }
  }
  interrupted_ = plat::ReleaseInterrupts();
  return outcome;
}

// For a caller that has checked the result itself: no judging takes place and no story checksums
// are recorded, but the state is marked as ended and the undo record is kept.
void FlashChange::EndVerified() {
  if (ended_) return;
  ended_ = true;
  if (generation_) {
    MarkEnded(*generation_);
    KeepUndoRecord();
  }
  interrupted_ = plat::ReleaseInterrupts();
}

void FlashChange::KeepUndoRecord() {
  if (!player_ || undoBefore_.empty()) return;
  const Player& player = *player_;
  std::set<std::uint32_t> addresses;
  for (const SavedSector& s : undoBefore_) addresses.insert(s.address);
  // Moved out of the member so that a second call finds nothing to do.
  std::vector<SavedSector> before = std::move(undoBefore_);
  undoBefore_.clear();
  Snapshot record;
  record.Set("kind", "undo");
  record.Set("command", command_);
  record.Set("summary", summary_.empty() ? command_ : summary_);
  record.Set("time", NowSeconds());
  record.Set("jedec", player.jedec);
  record.Set("capacity", std::to_string(player.capacity));
  record.Set("chip", player.chip);
  // Each sector read back is set beside what it held before; only those
  // that changed go into the record.
  std::size_t i = 0;
  std::uint64_t ignored = 0;
  // The callback pairs each visited sector with before[i], which holds only if both run in
  // ascending address order and have the same length. Two entries with one address would make the
  // set smaller, and the size test stops that before anything is read.
  const bool read = addresses.size() == before.size() &&
                    VisitSectors(hvcfat::PlayerFlash(), player, addresses, ignored,
                                 [&](std::uint32_t address, const std::uint8_t* after) {
                                   SavedSector& was = before[i++];
                                   if (std::equal(was.bytes.begin(), was.bytes.end(), after)) return;
                                   // Both checksums in the manifest: history follows the chain
                                   // of records without reading their sectors.
                                   record.Add("after", Hex32(address) + ":" + Hex32(Crc32(after, player.sectorBytes)));
                                   // The old bytes are moved into the record, so the comparison
                                   // and the "after" checksum come first and the "before" checksum
                                   // is taken from the record's own copy.
                                   record.AddSector(address, std::move(was.bytes));
                                   record.Add("before", Hex32(address) + ":" + Hex32(SectorCrc(*record.Find(address))));
                                 });
  // The change itself has already succeeded, so a failure from here on is only a warning.
  if (!read) {
    Warn(command_ + " is done, but it cannot be undone: the player cannot be read back");
    return;
  }
  // No sector changed, so there is nothing to undo.
  if (record.sectors().empty()) return;
  std::string error;
  if (!SaveUndoRecord(player, CurrentImageKey(), record, error))
    Warn(command_ + " is done, but it cannot be undone: " + error);
}

std::optional<SavedState> FindSavedState(const Player& player, hvcfat::FlashPort& flash) {
  for (const Generation& g : Generations(player)) {
    std::string error;
    bool damaged = false;
    auto state = Snapshot::Read(g.path, error, &damaged);
    // Only a state reported as damaged is set aside; one that fails to read for another reason
    // stays and is skipped this time.
    if (!state) {
      if (damaged) SetAsideDamaged(g.path, "the saved state " + error);
      continue;
    }
    if (state->Get("kind") != "change") continue;
    if (std::string why; !SectorsFit(*state, player.sectorBytes, player.capacity, why)) {
      SetAsideDamaged(g.path, "the saved state " + g.path + " is damaged (" + why + ")");
      continue;
    }
    // Each remaining candidate is judged against the live flash, and the first one that fits is
    // returned with its judgement, so the order of Generations decides between several.
    Judgement j = JudgeChange(player, *state, flash);
    if (j.verdict == Verdict::kOtherPlayer) continue;
    // A change that ended cleanly and that the player no longer agrees
    // with was followed by others: an older state may still be the one.
    if (g.ended && j.verdict == Verdict::kDamaged) continue;
    return SavedState{g, std::move(*state), std::move(j)};
  }
  return std::nullopt;
}

}  // namespace cli::safety
