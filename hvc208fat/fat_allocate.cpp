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
// Sectors and clusters that were free before this call dropped anything
// come first, lowest first, and those that its drops freed after them: the
// table on the flash still lists the dropped files until the next table
// write, so their data is overwritten only when nothing else is left.
struct Allocator {
  std::vector<std::uint8_t>& clusters;
  std::vector<std::uint8_t>& sectors;
  std::uint32_t perSector;
  std::vector<std::uint32_t> sectorOrder;   // every usable sector, in the order they are given out
  std::vector<std::uint32_t> clusterOrder;  // every usable cluster, likewise

  std::uint32_t FreeSectors() const {
    return static_cast<std::uint32_t>(
        std::count_if(sectorOrder.begin(), sectorOrder.end(), [&](std::uint32_t s) { return sectors[s] == 0; }));
  }
  void Take(std::uint32_t k, std::vector<std::uint32_t>& out) {
    clusters[k] = 1;
    out.push_back(k);
  }
  void TakeLowest(std::uint32_t n, std::vector<std::uint32_t>& out) {
    for (std::size_t i = 0; n > 0 && i < clusterOrder.size(); ++i) {
      const std::uint32_t k = clusterOrder[i];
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
    auto first = std::find_if(sectorOrder.begin(), sectorOrder.end(), [&](std::uint32_t s) { return sectors[s] == 0; });
    if (first == sectorOrder.end()) {
      TakeLowest(n, out);
      return out;
    }
    const std::uint32_t whole = n / perSector;
    const std::uint32_t rest = n % perSector;
    const std::uint32_t freeSectors = FreeSectors();
    if (whole == 0) {
      TakeFromSector(*first, n, out);
      sectors[*first] = 1;
    } else if (whole < freeSectors) {
      std::uint32_t taken = 0;
      for (auto it = first; it != sectorOrder.end() && out.size() < n; ++it) {
        if (sectors[*it]) continue;
        sectors[*it] = 1;
        TakeFromSector(*it, taken < whole ? perSector : rest, out);
        ++taken;
      }
    } else {
      for (auto it = first; it != sectorOrder.end(); ++it) {
        if (sectors[*it]) continue;
        sectors[*it] = 1;
        TakeFromSector(*it, perSector, out);
      }
      TakeLowest(n - static_cast<std::uint32_t>(out.size()), out);
    }
    return out;
  }
};

// Indices 0..count-1, those with `before[i] == 0` first, each part upward.
std::vector<std::uint32_t> FreeBeforeFirst(std::uint32_t count, const std::vector<std::uint8_t>& before) {
  std::vector<std::uint32_t> order;
  order.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i)
    if (!before[i]) order.push_back(i);
  for (std::uint32_t i = 0; i < count; ++i)
    if (before[i]) order.push_back(i);
  return order;
}

std::uint32_t ClustersFor(std::uint32_t size, std::uint32_t clusterSize) {
  if (size == 0) return 0;
  return static_cast<std::uint32_t>((std::uint64_t{size} + clusterSize - 1) / clusterSize);
}

}  // namespace

std::uint32_t FatVolume::SetFileInfo(FileInfo* head) {
  if (tableUnreadable_) return HVC208_FAT_FLASH_ERROR;
  if (!head) {
    DropEveryFile();
    return HVC208_FAT_OK;
  }
  NewFileSet set;
  if (const std::uint32_t r = CollectNodes(head, set); r != HVC208_FAT_OK) return r;
  if (!TableRoomFor(set)) return HVC208_FAT_NO_SPACE;

  std::vector<std::uint8_t> clusters = clusterMap_;
  std::vector<std::uint8_t> sectors = sectorMap_;
  ReleaseDroppedClusters(set, clusters);
  ClearSectorsWithoutClusters(clusters, sectors);
  const std::uint32_t usable = AllocClusters();
  const std::uint64_t freeClusters = std::count(clusters.begin(), clusters.begin() + usable, 0);
  if (freeClusters < set.needed) return HVC208_FAT_NO_SPACE;

  // The sector map as the flash holds it; for giving out, a sector that
  // holds clusters not yet written (an earlier call's new files) is not
  // free either.
  std::vector<std::uint8_t> storedSectors = sectors;
  MarkSectorsWithClusters(clusters, sectors);

  std::vector<std::unique_ptr<FatFile>> fresh = AllocateNewFiles(set, clusters, sectors);
  // Nothing below can fail.
  pendingWrite_ = set.needed > 0 ? 1 : 0;
  sectorMap_ = std::move(storedSectors);
  clusterMap_ = std::move(clusters);
  AdoptSequence(set, fresh);
  return HVC208_FAT_OK;
}

void FatVolume::DropEveryFile() {
  files_.clear();
  fileCount_ = 0;
  std::fill(clusterMap_.begin(), clusterMap_.end(), 0);
  std::fill(sectorMap_.begin(), sectorMap_.end(), 0);
}

std::uint32_t FatVolume::CollectNodes(FileInfo* head, NewFileSet& set) const {
  for (std::size_t i = 0; i < files_.size(); ++i) set.index.emplace(files_[i].get(), i);
  set.kept.assign(files_.size(), false);
  for (FileInfo* n = head; n; n = n->next) {
    if (set.nodes.size() == kMaxNodes) return HVC208_FAT_NO_SPACE;
    if (n->file) {
      auto it = set.index.find(static_cast<const FatFile*>(n->file));
      if (it == set.index.end() || set.kept[it->second]) return HVC208_FAT_NO_SPACE;
      set.kept[it->second] = true;
      set.keptClusters += files_[it->second]->clusters().size();
    } else {
      if (!Mounted() && n->size > 0) return HVC208_FAT_NO_SPACE;
      set.needed += ClustersFor(n->size, clusterSize_);
    }
    set.nodes.push_back(n);
  }
  return HVC208_FAT_OK;
}

bool FatVolume::TableRoomFor(const NewFileSet& set) const {
  // The new table must stay readable: chains below 0xFFFF and the table
  // region below the data area.
  const std::uint64_t image = ImageLength(set.nodes.size(), set.keptClusters + set.needed);
  if (image > kChainLimit - 1) return false;
  return !Mounted() || (image < dataStart_ && TableSize(image, SectorBytes()) <= dataStart_);
}

void FatVolume::ReleaseDroppedClusters(const NewFileSet& set, std::vector<std::uint8_t>& clusters) const {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (set.kept[i]) continue;
    const auto& list = files_[i]->clusters();
    for (std::uint32_t p = 0; p < list.size(); ++p)
      if (files_[i]->owns(p) && list[p] < clusterCount_) clusters[list[p]] = 0;
  }
  // A damaged file that stays keeps every cluster its chain names, so that
  // none of them is given out while the chain still points at it.
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (!set.kept[i] || !files_[i]->damaged()) continue;
    for (std::uint32_t k : files_[i]->clusters())
      if (k < clusterCount_) clusters[k] = 1;
  }
}

void FatVolume::ClearSectorsWithoutClusters(const std::vector<std::uint8_t>& clusters,
                                            std::vector<std::uint8_t>& sectors) const {
  const std::uint32_t cps = clustersPerSector_;
  for (std::uint32_t s = 0; s < sectors.size(); ++s) {
    if (!sectors[s]) continue;
    bool used = false;
    for (std::uint32_t k = s * cps; k < (s + 1) * cps && !used; ++k) used = clusters[k] != 0;
    if (!used) sectors[s] = 0;
  }
}

void FatVolume::MarkSectorsWithClusters(const std::vector<std::uint8_t>& clusters,
                                        std::vector<std::uint8_t>& sectors) const {
  const std::uint32_t cps = clustersPerSector_;
  for (std::uint32_t s = 0; s < sectors.size(); ++s) {
    if (sectors[s]) continue;
    for (std::uint32_t k = s * cps; k < (s + 1) * cps; ++k) {
      if (clusters[k]) {
        sectors[s] = 1;
        break;
      }
    }
  }
}

std::vector<std::unique_ptr<FatFile>> FatVolume::AllocateNewFiles(const NewFileSet& set,
                                                                 std::vector<std::uint8_t>& clusters,
                                                                 std::vector<std::uint8_t>& sectors) const {
  // What was taken before this call dropped anything: the volume's own
  // maps, with unwritten clusters counting for their sectors.
  std::vector<std::uint8_t> sectorsBefore = sectorMap_;
  MarkSectorsWithClusters(clusterMap_, sectorsBefore);
  const std::uint32_t usableSectors = AllocSectors();
  Allocator alloc{clusters, sectors, clustersPerSector_, FreeBeforeFirst(usableSectors, sectorsBefore),
                  FreeBeforeFirst(usableSectors * clustersPerSector_, clusterMap_)};
  std::vector<std::unique_ptr<FatFile>> fresh;
  for (FileInfo* n : set.nodes) {
    if (n->file) continue;
    auto file = std::make_unique<FatFile>(n->size, n->name);
    std::vector<std::uint32_t> list = alloc.Give(ClustersFor(n->size, clusterSize_));
    file->appendClusters(static_cast<std::uint32_t>(list.size()), list.data());
    fresh.push_back(std::move(file));
  }
  return fresh;
}

void FatVolume::AdoptSequence(const NewFileSet& set, std::vector<std::unique_ptr<FatFile>>& fresh) {
  std::vector<std::unique_ptr<FatFile>> sequence;
  sequence.reserve(set.nodes.size());
  std::size_t nextFresh = 0;
  for (FileInfo* n : set.nodes) {
    if (n->file) {
      auto& record = files_[set.index.at(static_cast<const FatFile*>(n->file))];
      record->setSize(n->size);
      record->setName(n->name);
      sequence.push_back(std::move(record));
    } else {
      n->file = fresh[nextFresh].get();
      sequence.push_back(std::move(fresh[nextFresh++]));
    }
  }
  files_ = std::move(sequence);
  fileCount_ = static_cast<std::uint32_t>(set.nodes.size());
}

}  // namespace hvcfat
