/*
 * Decides what a change did to the player by comparing the flash now with the state saved before
 * it, and works out which sectors would put things back. JudgeChange first makes sure that the
 * state belongs to this player, then inspects both tables, finds the new stories by checksum and
 * pairs the other entries with the stories of before. Its verdict rests on what is missing,
 * altered or still half there. RecoveryTargets takes that judgement, above all its repairable
 * flag, to choose between patching single clusters and restoring the saved sectors. StoriesIn then
 * names the stories that such a set of sectors touches.
 */
#include "cli/safety/change_judge.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "cli/safety/checksum.h"
#include "cli/safety/snapshot_flash.h"
#include "cli/util.h"

namespace cli::safety {

namespace {

using hvcfat::TableInspection;

// Reads the comma-separated decimal list that FlashChange::Begin stores under "drops". Empty
// pieces are skipped, so "3,,7" gives 3 and 7, and an empty text gives no numbers.
std::vector<std::uint32_t> NumberList(const std::string& text) {
  std::vector<std::uint32_t> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    if (comma > at) out.push_back(static_cast<std::uint32_t>(std::strtoul(text.substr(at, comma - at).c_str(), nullptr, 10)));
    at = comma + 1;
  }
  return out;
}

// Chip id and capacity must agree before any sector is read. Each fingerprint is "ADDRESS:CRC" in
// hex, taken from a sector the change was not to touch, so one mismatch or failed read is enough
// to reject the state. A state without fingerprints passes on the chip alone; JudgeChange has a
// further test for that case.
bool Fingerprint(const Snapshot& state, const Player& player, hvcfat::FlashPort& flash, std::string& why) {
  if (state.Get("jedec") != player.jedec || state.Get("capacity") != std::to_string(player.capacity)) {
    why = "another chip";
    return false;
  }
  std::vector<std::uint8_t> sector;
  for (const std::string& fp : state.All("fingerprint")) {
    const auto colon = fp.find(':');
    if (colon == std::string::npos) continue;
    const auto address = static_cast<std::uint32_t>(std::strtoul(fp.substr(0, colon).c_str(), nullptr, 16));
    const auto crc = static_cast<std::uint32_t>(std::strtoul(fp.substr(colon + 1).c_str(), nullptr, 16));
    if (!ReadRange(flash, address, player.sectorBytes, sector) || Crc32(sector.data(), sector.size()) != crc) {
      why = "stories that the change did not touch differ";
      return false;
    }
  }
  return true;
}

std::string Name(const TableInspection& t, std::size_t i) { return i < t.names.size() ? Utf8(t.names[i]) : std::string(); }

}  // namespace

// An empty "add_index" means that the change adds nothing, and then "add_more" is not looked at
// either. The first story has three keys of its own, the further ones share a repeated key.
std::vector<AddedEntry> AddedEntries(const Snapshot& state) {
  std::vector<AddedEntry> out;
  if (state.Get("add_index").empty()) return out;
  out.push_back({static_cast<std::uint32_t>(std::strtoul(state.Get("add_index").c_str(), nullptr, 10)),
                 static_cast<std::uint32_t>(std::strtoul(state.Get("add_length").c_str(), nullptr, 10)),
                 static_cast<std::uint32_t>(std::strtoul(state.Get("add_crc").c_str(), nullptr, 16))});
  // A batch: "INDEX:LENGTH:CRC" for each further story.
  for (const std::string& more : state.All("add_more")) {
    const auto a = more.find(':');
    const auto b = a == std::string::npos ? a : more.find(':', a + 1);
    // b is also npos when the first colon is missing, so this one test drops every entry with
    // fewer than two colons. In "5:70000:0A1B2C3D" the index and length are decimal and the
    // checksum is hex.
    if (b == std::string::npos) continue;
    out.push_back({static_cast<std::uint32_t>(std::strtoul(more.substr(0, a).c_str(), nullptr, 10)),
                   static_cast<std::uint32_t>(std::strtoul(more.substr(a + 1, b - a - 1).c_str(), nullptr, 10)),
                   static_cast<std::uint32_t>(std::strtoul(more.substr(b + 1).c_str(), nullptr, 16))});
  }
  return out;
}

Judgement JudgeChange(const Player& player, const Snapshot& state, hvcfat::FlashPort& flash) {
  Judgement j;
  // A state whose sectors are not this flash's says nothing about it.
  if (!SectorsFit(state, player.sectorBytes, player.capacity, j.why)) return j;
  if (!Fingerprint(state, player, flash, j.why)) return j;
  SnapshotFlash before(state, player.sectorBytes, &flash);
  j.before = InspectFlash(before, false);
  j.now = InspectFlash(flash, true);
  // The first reason found is kept, so a more exact text set earlier wins over the one passed
  // here. The lambda returns a copy of j, so fields such as repairable must have their final value
  // before it is called.
  const auto damaged = [&](std::string why) {
    j.verdict = Verdict::kDamaged;
    if (j.why.empty()) j.why = std::move(why);
    return j;
  };

  const std::vector<std::uint32_t> drops = NumberList(state.Get("drops"));
  const bool relocates = state.Get("relocates") == "1";
  const std::vector<AddedEntry> added = AddedEntries(state);
  const bool adds = !added.empty();

  const std::size_t oldCount = j.before.readable ? j.before.chains.size() : 0;
  const std::size_t nowCount = j.now.readable ? j.now.chains.size() : 0;
  std::vector<bool> oldSeen(oldCount, false);
  // A missing table can still be whole, as on a player that held nothing, but only when the flash
  // was identified. An erased story is a matter of data, not of the table, so that problem alone
  // does not count against it.
  bool tableWhole = j.now.identified && (j.now.readable || !j.now.present);
  for (const auto& p : j.now.problems)
    if (p.kind != hvcfat::TableProblem::Kind::kStoryErased) tableWhole = false;

  // The new stories, where the change put them: all of them or none.
  std::vector<bool> isNew(nowCount, false);
  std::size_t wholeCount = 0;
  // A new story counts only if its chain has exactly the clusters its length needs and the
  // checksum of its first length bytes agrees; the rest of the last cluster is ignored. An index
  // named twice is counted once, which keeps newWhole false.
  for (const AddedEntry& a : added) {
    if (a.index >= nowCount || isNew[a.index]) continue;
    const auto& chain = j.now.chains[a.index];
    std::vector<std::uint8_t> data;
    if (chain.size() == (std::uint64_t{a.length} + player.clusterBytes - 1) / player.clusterBytes &&
        ReadClusters(flash, player, chain, data) && data.size() >= a.length && Crc32(data.data(), a.length) == a.crc) {
      isNew[a.index] = true;
      ++wholeCount;
    }
  }
  // In a batch where two of three stories arrived, newWhole and noneNew are both false, which
  // leads to the half-way verdict at the end.
  const bool newWhole = adds && wholeCount == added.size();
  const bool noneNew = wholeCount == 0;

  // Each story now is a story of before, the new one, or damage.
  std::vector<std::int64_t> match(nowCount, -1);
  std::size_t order = 0;
  std::vector<std::uint8_t> nowData, oldData;
  bool oldDataBad = false;
  for (std::size_t i = 0; i < nowCount; ++i) {
    if (isNew[i]) continue;
    std::int64_t m = -1;
    // Relocation gives stories other clusters, so chains cannot identify them. They are paired in
    // table order by name and chain length, and their contents are compared further down.
    if (relocates) {
      while (order < oldCount && oldSeen[order]) ++order;
      if (order < oldCount && j.now.names[i] == j.before.names[order] &&
          j.now.chains[i].size() == j.before.chains[order].size())
        m = static_cast<std::int64_t>(order++);
    } else {
      // Without relocation a story keeps its clusters, so an equal chain identifies it even under
      // a new name. Empty chains are all equal, so those entries need the same name as well.
      for (std::size_t o = 0; o < oldCount && m < 0; ++o)
        if (!oldSeen[o] && j.before.chains[o] == j.now.chains[i] &&
            (!j.now.chains[i].empty() || j.before.names[o] == j.now.names[i]))
          m = static_cast<std::int64_t>(o);
    }
    // An entry without data (an empty entry that keeps the slots) loses nothing.
    if (m < 0 && j.now.chains[i].empty()) continue;
    if (m < 0) {
      // Nothing of before to compare: a story the change did not make says
      // this is another player.
      if (state.All("fingerprint").empty() && oldCount == 0) {
        j.verdict = Verdict::kOtherPlayer;
        j.why = "another player";
        return j;
      }
      tableWhole = false;
      if (j.why.empty()) j.why = "the table lists '" + Name(j.now, i) + "', which was not on the player before";
      continue;
    }
    oldSeen[static_cast<std::size_t>(m)] = true;
    match[i] = m;
    if (j.now.names[i] != j.before.names[static_cast<std::size_t>(m)])
      j.renamed.emplace_back(Name(j.before, static_cast<std::size_t>(m)), Name(j.now, i));
    const auto& oldChain = j.before.chains[static_cast<std::size_t>(m)];
    bool same = true;
    // After a relocation the whole contents are compared, the old ones read through the saved
    // state.
    if (relocates) {
      same = ReadClusters(flash, player, j.now.chains[i], nowData) && ReadClusters(before, player, oldChain, oldData) &&
             nowData == oldData;
    } else {
      // The change rewrote only sectors it kept: compare those clusters.
      for (std::uint32_t k : oldChain) {
        const SavedSector* s = state.Find(player.SectorAddress(player.SectorOf(k)));
        if (!s) continue;
        // Turns the cluster number into its place within the saved sector: with 16 clusters to a
        // sector, cluster 35 is the fourth in its sector and starts at 3 * clusterBytes.
        const std::uint32_t offset = (k % player.clustersPerSector) * player.clusterBytes;
        if (!ReadRange(flash, player.ClusterAddress(k), player.clusterBytes, nowData) ||
            !std::equal(nowData.begin(), nowData.end(), s->bytes.begin() + offset)) {
          same = false;
          break;
        }
      }
    }
    if (!same) {
      // The loop goes on after a difference so that lost names every altered story, not just the
      // first.
      oldDataBad = true;
      j.lost.push_back(Name(j.before, static_cast<std::size_t>(m)));
    }
  }

  // dropsGone means that no dropped story is still listed, dropsKept that all of them are. With no
  // drops both stay true; with some gone and some listed both are false.
  bool keptAll = true, dropsGone = true, dropsKept = true;
  for (std::size_t o = 0; o < oldCount; ++o) {
    const bool dropped = std::find(drops.begin(), drops.end(), o) != drops.end();
    if (dropped) {
      (oldSeen[o] ? dropsGone : dropsKept) = false;
    } else if (!oldSeen[o] && !j.before.chains[o].empty()) {
      keptAll = false;
      j.lost.push_back(Name(j.before, o));
    }
  }
  if (!tableWhole || !keptAll) {
    if (!j.now.readable && j.now.present) return damaged("the table cannot be read");
    if (!j.now.present && oldCount > 0) return damaged("the table is gone");
    return damaged(!keptAll ? "stories of before are missing from the table" : "the table contradicts itself");
  }
  // Patching in place works only while the old stories still have their clusters and the present
  // table can stay: nothing was added, all new stories are whole, or every story to be dropped is
  // still listed. The returns above leave the flag false, which means a full restore.
  j.repairable = !relocates && (!adds || newWhole || dropsKept);
  if (oldDataBad) return damaged("the data of stories of before differs");
  // Completed is tested before untouched, so a change that neither adds nor drops counts as
  // completed once nothing is lost.
  if (adds ? (newWhole && dropsGone) : dropsGone) {
    j.verdict = Verdict::kCompleted;
    return j;
  }
  if (adds ? (noneNew && dropsKept) : dropsKept) {
    j.verdict = Verdict::kUntouched;
    return j;
  }
  // Neither the old nor the new table can be kept here, so RecoveryTargets has to go back to all
  // that was saved.
  j.repairable = false;
  return damaged("the change ended half-way");
}

std::vector<SavedSector> RecoveryTargets(const Player& player, const Snapshot& state, const Judgement& j,
                                         hvcfat::FlashPort& flash, bool& readFailed) {
  readFailed = false;
  std::vector<SavedSector> targets;
  std::vector<std::uint8_t> now;
  // Sectors that already hold the wanted bytes are left out, which spares them a needless write. A
  // failed read is passed on through readFailed while the collecting goes on.
  const auto keepIfDifferent = [&](std::uint32_t address, std::vector<std::uint8_t> bytes) {
    if (!ReadRange(flash, address, player.sectorBytes, now)) readFailed = true;
    if (now == bytes) return;
    SavedSector s;
    s.address = address;
    s.erased = AllErased(bytes);
    s.bytes = std::move(bytes);
    targets.push_back(std::move(s));
  };
  if (j.repairable) {
    // The change's own table stays: patch the old stories' clusters.
    std::map<std::uint32_t, std::vector<std::uint32_t>> clustersBySector;
    for (std::size_t i = 0; i < j.now.chains.size(); ++i) {
      const auto& chain = j.now.chains[i];
      // Only chains that also existed before are patched; a new story has no saved contents.
      if (std::find(j.before.chains.begin(), j.before.chains.end(), chain) == j.before.chains.end()) continue;
      for (std::uint32_t k : chain) clustersBySector[player.SectorOf(k)].push_back(k);
    }
    for (const auto& [sector, clusters] : clustersBySector) {
      const std::uint32_t address = player.SectorAddress(sector);
      const SavedSector* saved = state.Find(address);
      if (!saved) continue;
      std::vector<std::uint8_t> bytes;
      // Starting from what the sector holds now keeps the neighbouring clusters, which may belong
      // to a new story. Only the old stories' clusters are then overlaid from the saved copy.
      if (!ReadRange(flash, address, player.sectorBytes, bytes)) readFailed = true;
      for (std::uint32_t k : clusters) {
        const std::uint32_t offset = (k % player.clustersPerSector) * player.clusterBytes;
        std::copy_n(saved->bytes.begin() + offset, player.clusterBytes, bytes.begin() + offset);
      }
      keepIfDifferent(address, std::move(bytes));
    }
    return targets;
  }
  for (const SavedSector& s : state.sectors()) keepIfDifferent(s.address, s.bytes);
  // Before the change the data area was blank: what the change left there goes.
  // Only as much as the change could have written: more data is not its own.
  if (state.Get("data_erased") == "1") {
    const std::vector<std::uint8_t> blank(player.sectorBytes, 0xFF);
    // Each story may account for its length in sectors plus one, on top of a margin of two: 100000
    // bytes in sectors of 65536 give 100000 / 65536 + 1 = 2, so four sectors in all.
    std::uint64_t most = 2;
    for (const AddedEntry& a : AddedEntries(state)) most += a.length / player.sectorBytes + 1;
    std::vector<SavedSector> junk;
    // Despite its name, junk now holds the saved sectors collected above. Emptying targets lets
    // its size count only the sectors to be blanked, and the saved ones go back in front
    // afterwards.
    std::swap(junk, targets);
    for (std::uint32_t s = 0; s < player.dataSectors && targets.size() <= most; ++s)
      if (!state.Find(player.SectorAddress(s))) keepIfDifferent(player.SectorAddress(s), blank);
    // More leftover data than the change could have written means that none of it is blanked; the
    // saved sectors are still restored.
    if (targets.size() > most) targets.clear();
    targets.insert(targets.begin(), junk.begin(), junk.end());
  }
  return targets;
}

// The break gives each story one mention, however many of its clusters lie in the targets. Names
// come from the table passed in, so it must be the one whose stories are meant.
std::vector<std::string> StoriesIn(const Player& player, const hvcfat::TableInspection& table,
                                   const std::vector<SavedSector>& targets) {
  std::set<std::uint32_t> addresses;
  for (const auto& t : targets) addresses.insert(t.address);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < table.chains.size(); ++i)
    for (std::uint32_t k : table.chains[i])
      if (addresses.count(player.SectorAddress(player.SectorOf(k)))) {
        names.push_back(Name(table, i));
        break;
      }
  return names;
}

}  // namespace cli::safety
