/*
 * Works out which player is attached and moves whole erase sectors and cluster chains between its
 * flash and memory. IdentifyPlayer comes first, because the layout it returns sets the addresses
 * and sizes the sector and cluster functions use. Reads pass through ReadRange, with neighbouring
 * sectors or clusters joined into one call. Writes pass through RewriteSector, which erases,
 * programs and reads back one sector. Failures come back as false, an error line or nullopt, and
 * work done before the failure stays done.
 */
#include "cli/safety/player.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "cli/safety/checksum.h"
#include "taledeck/taledeck_layout.h"

namespace cli::safety {

std::optional<Player> IdentifyPlayer(hvcfat::FlashPort& flash, std::string& error) {
  char scratch[16];
  if (!flash.CheckDevice(scratch)) {
    error = "no player attached (no flash image at the --image path)";
    return std::nullopt;
  }
  std::uint8_t id[4] = {};
  if (!flash.GetId(id)) {
    error = "cannot read the flash identification";
    return std::nullopt;
  }
  // Eight upper-case digits and the terminator. This text becomes Player::jedec, which forms part
  // of the state folder key and is compared with the text in a backup, so its format must stay
  // stable.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", id[0], id[1], id[2], id[3]);
  for (std::int32_t i = 1; i < TALEDECK_FLASH_KIND_COUNT; ++i) {
    const FlashKind& kind = TaleDeckFlashKinds[i];
    if (std::memcmp(kind.jedecId, id, 4) != 0) continue;
    Player p;
    p.jedec = hex;
    p.chip = kind.name;
    p.capacity = kind.capacity;
    p.sectorBytes = kind.sectorSize;
    p.dataStart = TALEDECK_DATA_START;
    p.clusterBytes = TALEDECK_CLUSTER_SIZE;
    p.clustersPerSector = p.sectorBytes / p.clusterBytes;
    // Both divisions round down, so a partial sector at the end of the flash is not counted.
    p.dataSectors = (p.capacity - p.dataStart) / p.sectorBytes;
    return p;
  }
  error = std::string("flash chip ") + hex + " is not one the player uses";
  return std::nullopt;
}

std::optional<Player> IdentifyPlayer(std::string& error) { return IdentifyPlayer(hvcfat::PlayerFlash(), error); }

hvcfat::TableInspection InspectFlash(hvcfat::FlashPort& flash, bool readData) {
  return hvcfat::InspectTable(flash, TaleDeckFlashKinds, TALEDECK_FLASH_KIND_COUNT, TALEDECK_DATA_START,
                              TALEDECK_CLUSTER_SIZE, readData);
}

bool ReadRange(hvcfat::FlashPort& flash, std::uint32_t address, std::uint32_t bytes, std::vector<std::uint8_t>& out) {
  out.assign(bytes, 0xFF);
  return flash.Read(out.data(), address, bytes);
}

std::string RewriteSectors(hvcfat::FlashPort& flash, const Player& player, const std::vector<SavedSector>& targets) {
  // Sectors before the failing one are already rewritten and later ones are untouched; an empty
  // string means that all of them matched.
  for (const SavedSector& s : targets)
    if (!RewriteSector(flash, player, s.address, s.bytes))
      return "writing the sector at 0x" + Hex32(s.address) + " failed or did not read back equal";
  return {};
}

bool AllErased(const std::vector<std::uint8_t>& bytes) {
  return AllErased(bytes.data(), bytes.size());
}

bool RewriteSector(hvcfat::FlashPort& flash, const Player& player, std::uint32_t address,
                   const std::vector<std::uint8_t>& bytes) {
  // Checked before the erase, so a buffer of the wrong size costs the sector nothing.
  if (bytes.size() != player.sectorBytes) return false;
  if (!flash.Erase(address, address + player.sectorBytes - 1, false)) return false;
  // An erased sector already reads as 0xFF, so programming is skipped for such content; the
  // read-back below still checks it.
  if (!AllErased(bytes) && !flash.Write(bytes.data(), address, player.sectorBytes)) return false;
  std::vector<std::uint8_t> back;
  return ReadRange(flash, address, player.sectorBytes, back) && back == bytes;
}

bool VisitSectors(hvcfat::FlashPort& flash, const Player& player, const std::set<std::uint32_t>& addresses,
                  std::uint64_t& bytesRead, const std::function<void(std::uint32_t, const std::uint8_t*)>& each) {
  constexpr std::size_t kRun = 256;
  std::vector<std::uint32_t> run;
  std::vector<std::uint8_t> bytes;
  // Reads the collected run in one call and hands out its sectors. The buffer is used again for
  // the next run, so `each` must copy what it wants to keep. If a later run fails, sectors of
  // earlier runs have already been handed out.
  const auto flush = [&] {
    if (run.empty()) return true;
    if (!ReadRange(flash, run.front(), static_cast<std::uint32_t>(run.size()) * player.sectorBytes, bytes)) return false;
    bytesRead += bytes.size();
    for (std::size_t i = 0; i < run.size(); ++i) each(run[i], bytes.data() + i * player.sectorBytes);
    run.clear();
    return true;
  };
  for (std::uint32_t a : addresses) {
    // The set is sorted, so neighbours arrive one after another. With 4096-byte sectors, 0, 4096
    // and 12288 make two reads: 8192 bytes, then 4096. The flush stands last in the condition so
    // that it runs only when a run has to end.
    if (!run.empty() && (a != run.back() + player.sectorBytes || run.size() == kRun) && !flush()) return false;
    run.push_back(a);
  }
  return flush();
}

bool ReadSectors(hvcfat::FlashPort& flash, const Player& player, const std::set<std::uint32_t>& addresses,
                 std::vector<SavedSector>& out, std::uint64_t& bytesRead) {
  out.clear();
  out.reserve(addresses.size());
  return VisitSectors(flash, player, addresses, bytesRead, [&](std::uint32_t address, const std::uint8_t* bytes) {
    SavedSector s;
    s.address = address;
    s.bytes.assign(bytes, bytes + player.sectorBytes);
    out.push_back(std::move(s));
  });
}

bool ReadClusters(hvcfat::FlashPort& flash, const Player& player, const std::vector<std::uint32_t>& chain,
                  std::vector<std::uint8_t>& out) {
  out.clear();
  const std::uint64_t clusters = std::uint64_t{player.dataSectors} * player.clustersPerSector;
  // Clusters in a row are read in one call: a story's chain mostly is one run.
  constexpr std::size_t kMaxRun = 1024;
  std::vector<std::uint8_t> run;
  for (std::size_t i = 0; i < chain.size();) {
    // The chain 5, 6, 7, 20 gives a run of three clusters and then a run of one, keeping chain
    // order in `out`.
    std::size_t n = 1;
    while (i + n < chain.size() && n < kMaxRun && chain[i + n] == chain[i] + n) ++n;
    // Added in 64 bits, so a damaged chain with a huge cluster number cannot wrap round and pass
    // the check. On failure `out` keeps the clusters read so far.
    if (chain[i] + std::uint64_t{n} > clusters) return false;
    if (!ReadRange(flash, player.ClusterAddress(chain[i]), static_cast<std::uint32_t>(n * player.clusterBytes), run))
      return false;
    out.insert(out.end(), run.begin(), run.end());
    i += n;
  }
  return true;
}

}  // namespace cli::safety
