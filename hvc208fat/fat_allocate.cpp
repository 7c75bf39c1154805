// Replacing the set of files and giving new files their clusters.
#include <algorithm>
#include <unordered_map>

#include "hvc208fat/fat_volume.h"
#include "hvc208fat/table_layout.h"

namespace hvcfat {

namespace {

// A list longer than this cannot fit a table (34 bytes per file below
// 64 KiB); walking stops there so a looping list cannot hang the call.
constexpr std::size_t kMaxNodes = kChainLimit / 34 + 1;

// The working maps of one SetFileInfo and the cluster choice on them.
struct Allocator {
  std::vector<std::uint8_t>& clusters;
  std::vector<std::uint8_t>& sectors;
  std::uint32_t perSector;
  std::uint32_t usableSectors;

  std::uint32_t FreeSectors() const {
    return static_cast<std::uint32_t>(std::count(sectors.begin(), sectors.begin() + usableSectors, 0));
  }
  void Take(std::uint32_t k, std::vector<std::uint32_t>& out) {
    clusters[k] = 1;
    out.push_back(k);
  }
  void TakeLowest(std::uint32_t n, std::vector<std::uint32_t>& out) {
    for (std::uint32_t k = 0; n > 0 && k < usableSectors * perSector; ++k) {
      if (!clusters[k]) {
        Take(k, out);
        --n;
      }
    }
  }
  void TakeFromSector(std::uint32_t s, std::uint32_t n, std::vector<std::uint32_t>& out) {
    for (std::uint32_t k = s * perSector; n > 0 && k < (s + 1) * perSector; ++k) {
      if (!clusters[k]) {
        Take(k, out);
        --n;
      }
    }
  }

  std::vector<std::uint32_t> Give(std::uint32_t n) {
    std::vector<std::uint32_t> out;
    std::uint32_t first = 0;
    while (first < usableSectors && sectors[first]) ++first;
    if (first == usableSectors) {
      TakeLowest(n, out);
      return out;
    }
    const std::uint32_t whole = n / perSector;
    const std::uint32_t rest = n % perSector;
    const std::uint32_t freeSectors = FreeSectors();
    if (whole == 0) {
      TakeFromSector(first, n, out);
      sectors[first] = 1;
    } else if (whole < freeSectors) {
      std::uint32_t taken = 0;
      for (std::uint32_t s = first; s < usableSectors && out.size() < n; ++s) {
        if (sectors[s]) continue;
        sectors[s] = 1;
        TakeFromSector(s, taken < whole ? perSector : rest, out);
        ++taken;
      }
    } else {
      for (std::uint32_t s = first; s < usableSectors; ++s) {
        if (sectors[s]) continue;
        sectors[s] = 1;
        TakeFromSector(s, perSector, out);
      }
      TakeLowest(n - static_cast<std::uint32_t>(out.size()), out);
    }
    return out;
  }
};

std::uint32_t ClustersFor(std::uint32_t size, std::uint32_t clusterSize) {
  if (size == 0) return 0;
  return static_cast<std::uint32_t>((std::uint64_t{size} + clusterSize - 1) / clusterSize);
}

}  // namespace

std::uint32_t FatVolume::SetFileInfo(FileInfo* head) {
  if (tableUnreadable_) return HVC208_FAT_FLASH_ERROR;
  if (!head) {
    files_.clear();
    fileCount_ = 0;
    std::fill(clusterMap_.begin(), clusterMap_.end(), 0);
    std::fill(sectorMap_.begin(), sectorMap_.end(), 0);
    return HVC208_FAT_OK;
  }

  // 1. Which records stay, in which order, and what the new ones need.
  std::unordered_map<const FatFile*, std::size_t> index;
  for (std::size_t i = 0; i < files_.size(); ++i) index.emplace(files_[i].get(), i);
  std::vector<bool> kept(files_.size(), false);
  std::vector<FileInfo*> nodes;
  std::uint64_t needed = 0;
  std::uint64_t keptClusters = 0;
  for (FileInfo* n = head; n; n = n->next) {
    if (nodes.size() == kMaxNodes) return HVC208_FAT_NO_SPACE;
    if (n->file) {
      auto it = index.find(static_cast<const FatFile*>(n->file));
      if (it == index.end() || kept[it->second]) return HVC208_FAT_NO_SPACE;
      kept[it->second] = true;
      keptClusters += files_[it->second]->clusters().size();
    } else {
      if (!Mounted() && n->size > 0) return HVC208_FAT_NO_SPACE;
      needed += ClustersFor(n->size, clusterSize_);
    }
    nodes.push_back(n);
  }

  // The new table must stay readable: chains below 0xFFFF and the table
  // region below the data area.
  const std::uint64_t image = ImageLength(nodes.size(), keptClusters + needed);
  if (image > kChainLimit - 1) return HVC208_FAT_NO_SPACE;
  if (Mounted() && (image >= dataStart_ || TableSize(image, SectorBytes()) > dataStart_)) return HVC208_FAT_NO_SPACE;

  // 2./3. Working maps without the dropped files.
  std::vector<std::uint8_t> clusters = clusterMap_;
  std::vector<std::uint8_t> sectors = sectorMap_;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (kept[i]) continue;
    const auto& list = files_[i]->clusters();
    for (std::uint32_t p = 0; p < list.size(); ++p)
      if (files_[i]->owns(p) && list[p] < clusterCount_) clusters[list[p]] = 0;
  }
  // A damaged file that stays keeps every cluster its chain names, so that
  // none of them is given out while the chain still points at it.
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (!kept[i] || !files_[i]->damaged()) continue;
    for (std::uint32_t k : files_[i]->clusters())
      if (k < clusterCount_) clusters[k] = 1;
  }
  const std::uint32_t cps = clustersPerSector_;
  for (std::uint32_t s = 0; s < sectors.size(); ++s) {
    if (!sectors[s]) continue;
    bool used = false;
    for (std::uint32_t k = s * cps; k < (s + 1) * cps && !used; ++k) used = clusters[k] != 0;
    if (!used) sectors[s] = 0;
  }

  // 4. Space.
  const std::uint32_t usable = AllocClusters();
  const std::uint64_t freeClusters = std::count(clusters.begin(), clusters.begin() + usable, 0);
  if (freeClusters < needed) return HVC208_FAT_NO_SPACE;

  // 5. The sector map as the flash holds it; for giving out, a sector that
  // holds clusters not yet written (an earlier call's new files) is not
  // free either.
  std::vector<std::uint8_t> storedSectors = sectors;
  for (std::uint32_t s = 0; s < sectors.size(); ++s) {
    if (sectors[s]) continue;
    for (std::uint32_t k = s * cps; k < (s + 1) * cps; ++k) {
      if (clusters[k]) {
        sectors[s] = 1;
        break;
      }
    }
  }

  // 6.-11. Fresh records for the new nodes, given their clusters in list
  // order; then the new sequence.
  Allocator alloc{clusters, sectors, cps, AllocSectors()};
  std::vector<std::unique_ptr<FatFile>> fresh;
  for (FileInfo* n : nodes) {
    if (n->file) continue;
    auto file = std::make_unique<FatFile>(n->size, n->name);
    std::vector<std::uint32_t> list = alloc.Give(ClustersFor(n->size, clusterSize_));
    file->appendClusters(static_cast<std::uint32_t>(list.size()), list.data());
    fresh.push_back(std::move(file));
  }
  std::vector<std::unique_ptr<FatFile>> sequence;
  sequence.reserve(nodes.size());

  // Nothing below can fail.
  pendingWrite_ = needed > 0 ? 1 : 0;
  sectorMap_ = std::move(storedSectors);
  clusterMap_ = std::move(clusters);
  std::size_t nextFresh = 0;
  for (FileInfo* n : nodes) {
    if (n->file) {
      auto& record = files_[index.at(static_cast<const FatFile*>(n->file))];
      record->setSize(n->size);
      record->setName(n->name);
      sequence.push_back(std::move(record));
    } else {
      n->file = fresh[nextFresh].get();
      sequence.push_back(std::move(fresh[nextFresh++]));
    }
  }
  files_ = std::move(sequence);
  fileCount_ = static_cast<std::uint32_t>(nodes.size());
  return HVC208_FAT_OK;
}

}  // namespace hvcfat
