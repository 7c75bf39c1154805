/*
 * Brings a player's flash back from saved sectors and makes the backups to do it from. Recover
 * uses the state kept before a change that did damage, Backup copies the table region and the used
 * data sectors to a file, and Restore writes such a file back. Each identifies the player first,
 * since addresses and sizes follow from it. Sectors are written through RewriteSectors, which
 * reads each one back. Recover holds interrupts itself, while Restore runs as a FlashChange. The
 * reports are filled in along the way, so after an early return they hold what was known by then.
 */
#include "cli/safety/recovery.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <utility>

#include "cli/safety/change_judge.h"
#include "cli/safety/checksum.h"
#include "cli/safety/flash_change.h"
#include "cli/safety/player.h"
#include "cli/safety/snapshot.h"
#include "cli/safety/snapshot_flash.h"
#include "cli/safety/story_checksums.h"
#include "cli/story_slots.h"
#include "cli/util.h"
#include "platform/interrupts.h"

namespace cli::safety {

RecoverReport Recover(bool dryRun) {
  RecoverReport r;
  hvcfat::FlashPort& flash = hvcfat::PlayerFlash();
  const auto player = IdentifyPlayer(flash, r.error);
  if (!player) return r;
  auto saved = FindSavedState(*player, flash);
  if (!saved) {
    // With no saved state to compare, the table is inspected together with the data; if no problem
    // is found, there is nothing to recover and the report is ok.
    const bool whole = InspectFlash(flash, true).problems.empty();
    r.ok = whole;
    if (!whole) r.error = "no saved state matches this player: the host cannot bring its stories back";
    return r;
  }
  r.found = true;
  r.command = saved->state.Get("command");
  const Judgement& j = saved->judgement;
  if (saved->generation.ended || j.verdict != Verdict::kDamaged) {
    // Nothing was lost, so the state is retired. A dry run leaves even this mark alone.
    if (!dryRun) MarkEnded(saved->generation);
    r.ok = true;
    return r;
  }
  r.needed = true;
  r.why = j.why;
  bool readFailed = false;
  const std::vector<SavedSector> targets = RecoveryTargets(*player, saved->state, j, flash, readFailed);
  if (readFailed) {
    r.error = "the player cannot be read";
    return r;
  }
  r.sectors = targets.size();
  // An address below the data start lies in the table region.
  r.tableBack = std::any_of(targets.begin(), targets.end(), [&](const SavedSector& s) { return s.address < player->dataStart; });
  r.stories = StoriesIn(*player, j.before, targets);
  // Once the old table returns, every story it lists is named again, so the list is rebuilt from
  // that table instead of from the rewritten sectors.
  if (r.tableBack) {
    r.stories.clear();
    for (std::size_t i = 0; i < j.before.names.size(); ++i) {
      const std::string name = Utf8(j.before.names[i]);
      // The lists of names and chains may differ in length; a name without a chain counts as
      // having no clusters.
      const std::size_t clusters = i < j.before.chains.size() ? j.before.chains[i].size() : 0;
      if (!IsEmptyEntry(name, clusters)) r.stories.push_back(name);
    }
  }
  if (dryRun) {
    r.ok = true;
    return r;
  }
  // A stop between erasing a sector and programming it would leave that sector blank. Interrupts
  // therefore stay held through the writing and the judging, and no return may be added before
  // they are released.
  plat::HoldInterrupts();
  r.error = RewriteSectors(flash, *player, targets);
  if (r.error.empty()) {
    const Judgement after = JudgeChange(*player, saved->state, flash);
    if (after.verdict == Verdict::kCompleted || after.verdict == Verdict::kUntouched) {
      // Marked only after the player was judged again. A failed attempt leaves the state unmarked,
      // so recovery can be run again.
      MarkEnded(saved->generation);
      r.written = r.ok = true;
    } else {
      r.error = "after writing, the player still differs from before (" + after.why + ")";
    }
  }
  r.interrupted = plat::ReleaseInterrupts();
  return r;
}

BackupReport Backup(const std::string& path) {
  BackupReport r;
  hvcfat::FlashPort& flash = hvcfat::PlayerFlash();
  const auto player = IdentifyPlayer(flash, r.error);
  if (!player) return r;
  const hvcfat::TableInspection t = InspectFlash(flash, false);
  Snapshot backup;
  // Restore refuses a file without this kind, and it compares the jedec and capacity below as
  // text, so both sides must write them alike.
  backup.Set("kind", "backup");
  backup.Set("time", std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count()));
  backup.Set("jedec", player->jedec);
  backup.Set("capacity", std::to_string(player->capacity));
  backup.Set("chip", player->chip);
  std::vector<std::uint8_t> sector;
  for (std::uint32_t s = 0; s < player->TableSectors(); ++s) {
    if (!ReadRange(flash, s * player->sectorBytes, player->sectorBytes, sector)) {
      r.error = "the player's table region cannot be read";
      return r;
    }
    backup.AddSector(s * player->sectorBytes, sector);
  }
  // Without a readable table every sector that holds anything is kept.
  for (std::uint32_t s = 0; s < player->dataSectors; ++s) {
    // With an unreadable table this starts true and the cluster loop is skipped. Otherwise one
    // used cluster is enough to keep the sector: at 8 clusters per sector, sector 3 is kept if any
    // of clusters 24 to 31 is used.
    bool holds = !t.readable;
    for (std::uint32_t c = 0; c < player->clustersPerSector && !holds; ++c) {
      const std::size_t k = std::size_t{s} * player->clustersPerSector + c;
      holds = k < t.usedClusters.size() && t.usedClusters[k];
    }
    if (!holds) continue;
    if (!ReadRange(flash, player->SectorAddress(s), player->sectorBytes, sector)) {
      r.error = "the player's data cannot be read";
      return r;
    }
    // Blank sectors are dropped only when the table gives no guidance. A sector in use is kept
    // even if it is all 0xFF, so that Restore can put that content back.
    if (!t.readable && AllErased(sector)) continue;
    backup.AddSector(player->SectorAddress(s), sector);
  }
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; t.readable && i < t.chains.size(); ++i) {
    ReadClusters(flash, *player, t.chains[i], data);
    const std::string name = Utf8(t.names[i]);
    // The name is written in hex, so a comma in it cannot upset the splitting in Restore. The CRC
    // covers whole clusters, including whatever follows the story's end in the last one.
    backup.Add("story", std::to_string(t.chains[i].size()) + "," + Hex32(Crc32(data.data(), data.size())) + "," +
                            HexBytes(std::vector<std::uint8_t>(name.begin(), name.end())));
  }
  if (!backup.Write(path, r.error)) return r;
  r.ok = true;
  r.stories = 0;
  // Empty entries have a story line in the file too, but are not counted as stories.
  for (std::size_t i = 0; t.readable && i < t.chains.size(); ++i)
    if (!IsEmptyEntry(Utf8(t.names[i]), t.chains[i].size())) ++r.stories;
  r.sectors = backup.sectors().size();
  r.bytes = backup.StoredBytes();
  return r;
}

RestoreReport Restore(const std::string& path, bool force, bool dryRun) {
  RestoreReport r;
  auto backup = Snapshot::Read(path, r.error);
  if (!backup) return r;
  if (backup->Get("kind") != "backup") {
    r.error = path + " is not a backup of a player";
    return r;
  }
  hvcfat::FlashPort& flash = hvcfat::PlayerFlash();
  const auto player = IdentifyPlayer(flash, r.error);
  if (!player) return r;
  // Must pass before any address from the file is used for reading or writing.
  if (std::string why; !SectorsFit(*backup, player->sectorBytes, player->capacity, why)) {
    r.error = "the backup does not fit this player's flash: " + why;
    return r;
  }
  // Presents the backup as a flash, so the same inspection and chain reading work on it as on the
  // player.
  SnapshotFlash saved(*backup, player->sectorBytes, nullptr);
  const hvcfat::TableInspection was = InspectFlash(saved, false);
  const hvcfat::TableInspection now = InspectFlash(flash, false);
  r.stories = was.readable ? was.chains.size() : 0;
  // Another player: another chip, or stories of which the backup holds
  // none (by their bytes). Empty entries hold no story; a blank player
  // takes any backup.
  const auto checksums = [&](hvcfat::FlashPort& from, const hvcfat::TableInspection& t) {
    // A story is known by its length and CRC, so a renamed or moved one still matches. Empty
    // chains and chains that cannot be read are left out.
    std::set<std::pair<std::size_t, std::uint32_t>> out;
    std::vector<std::uint8_t> data;
    for (const auto& chain : t.chains)
      if (!chain.empty() && ReadClusters(from, *player, chain, data))
        out.insert({data.size(), Crc32(data.data(), data.size())});
    return out;
  };
  const auto mine = checksums(flash, now);
  const auto theirs = checksums(saved, was);
  // A player without any story to compare counts as sharing. Otherwise one common story is enough:
  // a player with A and B accepts a backup with B and C.
  bool shares = mine.empty();
  for (const auto& story : mine) shares = shares || theirs.count(story) > 0;
  // When the player's table is unreadable the stories say nothing, and only chip and capacity
  // decide.
  r.otherPlayer = backup->Get("jedec") != player->jedec || backup->Get("capacity") != std::to_string(player->capacity) ||
                  (now.readable && !shares);
  if (r.otherPlayer && !force) {
    r.error = "the backup " + path + " is of another player (" + backup->Get("chip") + " " + backup->Get("jedec") +
              "); use --force to restore it onto this one";
    return r;
  }
  std::vector<SavedSector> targets;
  std::vector<std::uint8_t> current;
  ChangePlan plan;
  plan.command = "restore";
  plan.replacesTable = true;
  for (const SavedSector& s : backup->sectors()) {
    if (!ReadRange(flash, s.address, player->sectorBytes, current)) {
      r.error = "the player cannot be read";
      return r;
    }
    // Sectors that already match are not erased again, so repeating a finished restore writes
    // nothing.
    if (current == s.bytes) continue;
    targets.push_back(s);
    // Turns the address into a data sector number: with data starting at 65536 and 4096-byte
    // sectors, 73728 becomes 2. Table sectors are not listed, because Begin keeps the table region
    // in any case.
    if (s.address >= player->dataStart) plan.rewrites.push_back((s.address - player->dataStart) / player->sectorBytes);
  }
  r.sectors = targets.size();
  if (dryRun) {
    r.ok = true;
    return r;
  }
  if (!targets.empty()) {
    auto change = FlashChange::Begin(plan, r.error);
    if (!change) return r;
    change->SetSummary("restore " + std::filesystem::path(path).filename().string() + " (" + std::to_string(r.stories) +
                       " stor" + (r.stories == 1 ? "y" : "ies") + ")");
    r.error = RewriteSectors(flash, *player, targets);
    // Every sector was read back equal, so no further judging is needed. After a failure End
    // compares the player with the saved state instead.
    if (r.error.empty()) change->EndVerified();
    else change->End();
    r.interrupted = change->Interrupted();
    if (!r.error.empty()) return r;
  }
  std::vector<StoryChecksum> written;
  std::vector<std::string> names;
  for (const std::string& line : backup->All("story")) {
    // If the first comma is missing, a + 1 wraps to 0 and the second search finds nothing either;
    // the next line then skips the entry.
    const auto a = line.find(','), b = line.find(',', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    const auto nameBytes = FromHex(line.substr(b + 1));
    StoryChecksum c;
    c.name.assign(nameBytes.begin(), nameBytes.end());
    c.clusters = static_cast<std::uint32_t>(std::strtoul(line.substr(0, a).c_str(), nullptr, 10));
    // The line "3,1A2B3C4D,4162" gives the name "Ab" and 3 clusters, which is 12288 bytes at 4096
    // per cluster. The length is in whole clusters because the CRC was taken over them.
    c.length = c.clusters * player->clusterBytes;
    c.crc = static_cast<std::uint32_t>(std::strtoul(line.substr(a + 1, b - a - 1).c_str(), nullptr, 16));
    // Copied before the move below empties the name.
    names.push_back(c.name);
    written.push_back(std::move(c));
  }
  // Also reached when no sector differed, so the checksums are recorded even if nothing had to be
  // written.
  if (SafetyEnabled()) RecordStoryChecksums(*player, written, names);
  r.written = r.ok = true;
  return r;
}

}  // namespace cli::safety
