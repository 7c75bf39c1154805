#include "cli/safety/undo.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "cli/safety/checksum.h"
#include "cli/safety/flash_change.h"
#include "cli/safety/player.h"
#include "cli/safety/player_lock.h"
#include "cli/safety/snapshot.h"
#include "cli/safety/state_store.h"
#include "cli/safety/story_checksums.h"
#include "cli/safety/undo_store.h"
#include "cli/util.h"

namespace cli::safety {

namespace {

// "ADDRESS:CRC" manifest values.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Pairs(const Snapshot& record, const std::string& key) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const std::string& v : record.All(key)) {
    const auto colon = v.find(':');
    if (colon == std::string::npos) continue;
    out.emplace_back(static_cast<std::uint32_t>(std::strtoul(v.substr(0, colon).c_str(), nullptr, 16)),
                     static_cast<std::uint32_t>(std::strtoul(v.substr(colon + 1).c_str(), nullptr, 16)));
  }
  return out;
}

UndoneChange Describe(const UndoRecord& r, const Snapshot& record) {
  return {r.id, record.Get("command"), record.Get("summary"), std::strtoll(record.Get("time").c_str(), nullptr, 10)};
}

bool OfPlayer(const Snapshot& record, const Player& player) {
  return record.Get("kind") == "undo" && record.Get("jedec") == player.jedec &&
         record.Get("capacity") == std::to_string(player.capacity);
}

bool Fits(const Player& player, std::uint32_t address) {
  return address % player.sectorBytes == 0 && std::uint64_t{address} + player.sectorBytes <= player.capacity;
}

// The checksums of the flash's sectors, read once each.
class FlashSums {
 public:
  FlashSums(hvcfat::FlashPort& flash, const Player& player) : flash_(flash), player_(player) {}
  // Reads what is missing of `addresses`; false when the player cannot be read.
  bool Load(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& wanted) {
    std::set<std::uint32_t> missing;
    for (const auto& w : wanted)
      if (!sums_.count(w.first)) missing.insert(w.first);
    if (missing.empty()) return true;
    std::vector<SavedSector> read;
    std::uint64_t ignored = 0;
    if (!ReadSectors(flash_, player_, missing, read, ignored)) return false;
    for (const SavedSector& s : read) sums_[s.address] = Crc32(s.bytes.data(), s.bytes.size());
    return true;
  }
  std::uint32_t& operator[](std::uint32_t address) { return sums_[address]; }

 private:
  hvcfat::FlashPort& flash_;
  const Player& player_;
  std::map<std::uint32_t, std::uint32_t> sums_;
};

// The stories whose recorded checksum no longer fits their bytes lose the
// record: undo brought back bytes of before, which the record did not see.
void ForgetStaleChecksums(hvcfat::FlashPort& flash, const Player& player) {
  const hvcfat::TableInspection t = InspectFlash(flash, false);
  if (!t.readable) return;
  const std::vector<StoryChecksum> records = LoadStoryChecksums(player);
  std::vector<std::string> names;
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i < t.chains.size(); ++i) {
    const std::string name = Utf8(t.names[i]);
    const StoryChecksum* r = FindChecksum(records, name, static_cast<std::uint32_t>(t.chains[i].size()));
    if (r && (!ReadClusters(flash, player, t.chains[i], data) || r->length > data.size() ||
              Crc32(data.data(), r->length) != r->crc))
      continue;
    names.push_back(name);
  }
  RecordStoryChecksums(player, {}, names);
}

}  // namespace

UndoReport Undo(bool dryRun) {
  UndoReport r;
  hvcfat::FlashPort& flash = hvcfat::PlayerFlash();
  const auto player = IdentifyPlayer(flash, r.error);
  if (!player) return r;
  const std::vector<UndoRecord> records = UndoRecords(*player, CurrentImageKey());
  if (records.empty()) {
    r.error = "nothing to undo: no change to this player is on record";
    return r;
  }
  const UndoRecord& newest = records.front();
  bool damaged = false;
  auto record = Snapshot::Read(newest.path, r.error, &damaged);
  if (!record) {
    if (damaged) SetAsideDamaged(newest.path, "the undo record " + r.error);
    r.error = "cannot undo: the undo record " + r.error;
    return r;
  }
  if (!OfPlayer(*record, *player)) {
    r.error = "cannot undo: the newest undo record " + newest.path + " is not of this player";
    return r;
  }
  r.change = Describe(newest, *record);
  // The player must hold exactly what the change left, or undo would lose
  // what came after it.
  const auto after = Pairs(*record, "after");
  FlashSums now(flash, *player);
  bool fits = SectorsFit(*record, player->sectorBytes, player->capacity, r.error);
  for (const auto& [address, crc] : after) fits = fits && Fits(*player, address);
  if (!fits) {
    // Written for this player, it must fit it: the record is damaged.
    SetAsideDamaged(newest.path, "the undo record " + newest.path + " is damaged");
    r.error = "cannot undo: the undo record " + newest.path + " does not fit this player";
    return r;
  }
  if (!now.Load(after)) {
    r.error = "the player cannot be read";
    return r;
  }
  for (const auto& [address, crc] : after)
    if (now[address] != crc) {
      r.error = "cannot undo '" + r.change.summary +
                "': the player was changed since (outside the host, or by a change that did not finish); nothing "
                "was changed";
      return r;
    }
  std::vector<SavedSector> targets;
  ChangePlan plan;
  plan.command = "undo";
  plan.undoable = false;
  plan.replacesTable = true;
  for (const SavedSector& s : record->sectors()) {
    if (Crc32(s.bytes.data(), s.bytes.size()) == now[s.address]) continue;
    targets.push_back(s);
    if (s.address >= player->dataStart) plan.rewrites.push_back((s.address - player->dataStart) / player->sectorBytes);
  }
  r.sectors = targets.size();
  if (dryRun) {
    r.ok = true;
    return r;
  }
  auto change = FlashChange::Begin(plan, r.error);
  if (!change) return r;
  r.error = RewriteSectors(flash, *player, targets);
  if (!r.error.empty()) {
    const ChangeOutcome outcome = change->End();
    if (!outcome.note.empty()) r.error += "; " + outcome.note;
    r.interrupted = change->Interrupted();
    return r;
  }
  change->EndVerified();
  r.interrupted = change->Interrupted();
  MarkUndone(newest);
  if (SafetyEnabled()) ForgetStaleChecksums(flash, *player);
  r.written = r.ok = true;
  return r;
}

HistoryReport History() {
  HistoryReport h;
  hvcfat::FlashPort& flash = hvcfat::PlayerFlash();
  const auto player = IdentifyPlayer(flash, h.error);
  if (!player) return h;
  const std::vector<UndoRecord> records = UndoRecords(*player, CurrentImageKey());
  // What each sector holds once the newer changes are undone: the flash,
  // then the before-bytes of each record in turn.
  FlashSums state(flash, *player);
  std::size_t i = 0;
  for (; i < records.size(); ++i) {
    std::string error;
    const auto record = Snapshot::ReadManifest(records[i].path, error);
    if (!record || !OfPlayer(*record, *player)) break;
    const auto after = Pairs(*record, "after");
    bool fits = true;
    for (const auto& [address, crc] : after) fits = fits && Fits(*player, address);
    if (!fits) break;
    if (!state.Load(after)) {
      h.error = "the player cannot be read";
      return h;
    }
    bool matches = true;
    for (const auto& [address, crc] : after) matches = matches && state[address] == crc;
    if (!matches) break;
    for (const auto& [address, crc] : Pairs(*record, "before")) state[address] = crc;
    h.changes.push_back(Describe(records[i], *record));
  }
  h.blocked = records.size() - i;
  h.ok = true;
  return h;
}

}  // namespace cli::safety
