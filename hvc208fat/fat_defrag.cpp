// Repacking the data area: every file read into memory, the area erased,
// new clusters in table order (whole sectors first), data written back.
#include <algorithm>
#include <cstring>

#include "hvc208fat/fat_volume.h"
#include "hvc208fat/table_layout.h"

namespace hvcfat {

// New maps of one defragmentation and the placement rules on them.
struct DefragPlacement {
  std::vector<std::uint8_t> clusters;
  std::vector<std::uint8_t> sectors;
  std::uint32_t perSector;
  std::uint32_t threshold;
  std::uint32_t freeSectors;

  DefragPlacement(std::uint32_t sectorCount, std::uint32_t perSector)
      : clusters(std::size_t{sectorCount} * perSector, 0),
        sectors(sectorCount, 0),
        perSector(perSector),
        threshold(perSector == 64 ? 32 : 0),
        freeSectors(sectorCount) {}

  std::uint32_t SectorCount() const { return static_cast<std::uint32_t>(sectors.size()); }
  void Flag(std::uint32_t s) {
    if (!sectors[s]) {
      sectors[s] = 1;
      --freeSectors;
    }
  }
  std::uint32_t FreeIn(std::uint32_t s) const {
    return static_cast<std::uint32_t>(
        std::count(clusters.begin() + std::size_t{s} * perSector, clusters.begin() + std::size_t{s + 1} * perSector, 0));
  }
  // Takes up to n free clusters of sector s, upward.
  void TakeIn(std::uint32_t s, std::uint32_t& n, std::vector<std::uint32_t>& out) {
    for (std::uint32_t k = s * perSector; n > 0 && k < (s + 1) * perSector; ++k) {
      if (!clusters[k]) {
        clusters[k] = 1;
        out.push_back(k);
        --n;
      }
    }
  }
  void TakeWhole(std::uint32_t s, std::uint32_t& n, std::vector<std::uint32_t>& out) {
    Flag(s);
    TakeIn(s, n, out);
  }

  // The clusters for a file of n clusters; false when there is no room.
  bool Place(std::uint32_t n, std::vector<std::uint32_t>& out) {
    const std::uint32_t whole = n / perSector;
    const std::uint32_t rest = n % perSector;
    std::uint32_t missing = n;
    if (freeSectors == 0) {
      for (std::uint32_t k = 0; missing > 0 && k < clusters.size(); ++k) {
        if (!clusters[k]) {
          clusters[k] = 1;
          out.push_back(k);
          --missing;
        }
      }
      return missing == 0;
    }
    if (whole < freeSectors) {
      std::uint32_t taken = 0;
      for (std::uint32_t s = 0; s < SectorCount() && taken < whole; ++s) {
        if (sectors[s]) continue;
        std::uint32_t all = perSector;
        TakeWhole(s, all, out);
        ++taken;
      }
      missing = rest;
      if (rest > threshold) {
        std::uint32_t s = 0;
        while (sectors[s]) ++s;  // one is free: whole < freeSectors
        Flag(s);
        TakeIn(s, missing, out);
      } else {
        for (std::uint32_t s = SectorCount(); missing > 0 && s-- > 0;) {
          if (FreeIn(s) == 0) continue;
          Flag(s);
          TakeIn(s, missing, out);
        }
      }
      return missing == 0;
    }
    for (std::uint32_t s = 0; s < SectorCount(); ++s) {
      if (sectors[s]) continue;
      std::uint32_t all = perSector;
      TakeWhole(s, all, out);
    }
    missing = n - static_cast<std::uint32_t>(out.size());
    while (missing > 0) {
      std::uint32_t best = 0, bestFree = 0;
      for (std::uint32_t s = 0; s < SectorCount(); ++s) {
        std::uint32_t f = FreeIn(s);
        if (f > 0 && f >= bestFree) {
          best = s;
          bestFree = f;
        }
      }
      if (bestFree == 0) return false;
      TakeIn(best, missing, out);
    }
    return true;
  }
};

std::uint32_t FatVolume::Defragment(DefragProgressCallback progress, std::int32_t user) {
  if (!TableWritable()) return HVC208_FAT_FLASH_ERROR;
  std::vector<HeldFile> held;
  if (!ReadEveryFile(held)) return HVC208_FAT_FLASH_ERROR;
  // New places, worked out before anything is erased so that a set that
  // does not fit leaves the flash alone.
  DefragPlacement place(AllocSectors(), clustersPerSector_);
  std::vector<std::vector<std::uint32_t>> lists(files_.size());
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (!place.Place(static_cast<std::uint32_t>(files_[i]->clusters().size()), lists[i]))
      return HVC208_FAT_FLASH_ERROR;
  if (ImageLength(files_.size(), TotalClusters()) > kChainLimit - 1 || CurrentTableSize() > dataStart_)
    return HVC208_FAT_FLASH_ERROR;

  if (!flash_.Erase(dataStart_, capacity_ - 1, largeSectors_ != 0)) return HVC208_FAT_FLASH_ERROR;
  // The flash's table now points at erased clusters: the close must write
  // the new one even if this call stops early.
  pendingWrite_ = 1;
  AdoptPlacement(place, lists);
  const bool written = WritePlacedSectors(place, held, progress, user);
  if (!WriteTable()) return HVC208_FAT_FLASH_ERROR;
  pendingWrite_ = 0;
  return written ? HVC208_FAT_OK : HVC208_FAT_FLASH_ERROR;
}

bool FatVolume::ReadEveryFile(std::vector<HeldFile>& held) {
  // A damaged file cannot be read; find out before holding any data.
  for (const auto& f : files_)
    if (f->damaged()) return false;
  held.assign(files_.size(), HeldFile{});
  for (std::size_t i = 0; i < files_.size(); ++i) {
    // A size set above what the clusters hold delivers no more than they
    // do; the buffer need not be larger.
    const std::uint64_t room = std::uint64_t{files_[i]->clusters().size()} * clusterSize_;
    held[i].data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(files_[i]->getSize(), room)));
    if (ReadInto(*files_[i], held[i].data.data(), files_[i]->getSize(), &held[i].delivered, nullptr) != HVC208_FAT_OK)
      return false;
  }
  return true;
}

void FatVolume::AdoptPlacement(const DefragPlacement& place, std::vector<std::vector<std::uint32_t>>& lists) {
  for (std::size_t i = 0; i < files_.size(); ++i) files_[i]->replaceClusters(std::move(lists[i]));
  std::fill(clusterMap_.begin(), clusterMap_.end(), 0);
  std::fill(sectorMap_.begin(), sectorMap_.end(), 0);
  std::copy(place.clusters.begin(), place.clusters.end(), clusterMap_.begin());
  std::copy(place.sectors.begin(), place.sectors.end(), sectorMap_.begin());
}

bool FatVolume::WritePlacedSectors(const DefragPlacement& place, const std::vector<HeldFile>& held,
                                   DefragProgressCallback progress, std::int32_t user) {
  struct Owner {
    std::uint32_t file = UINT32_MAX;
    std::uint32_t position = 0;
  };
  const std::uint32_t cps = clustersPerSector_;
  std::uint64_t total = 0;
  std::vector<Owner> owner(place.clusters.size());
  for (std::uint32_t i = 0; i < files_.size(); ++i) {
    total += files_[i]->getSize();
    const auto& list = files_[i]->clusters();
    for (std::uint32_t p = 0; p < list.size(); ++p) owner[list[p]] = {i, p};
  }
  // Sector by sector; a failed write costs that sector only.
  bool ok = true;
  std::uint64_t placed = 0;
  std::vector<std::uint8_t> sector(SectorBytes());
  for (std::uint32_t s = 0; s < place.SectorCount(); ++s) {
    if (!place.sectors[s]) continue;
    std::fill(sector.begin(), sector.end(), 0xFF);
    for (std::uint32_t k = s * cps; k < (s + 1) * cps; ++k) {
      const Owner& o = owner[k];
      if (o.file == UINT32_MAX) continue;
      const HeldFile& h = held[o.file];
      const std::uint64_t start = std::uint64_t{o.position} * clusterSize_;
      const std::uint64_t end = std::min<std::uint64_t>(start + clusterSize_, h.delivered);
      if (start >= end) continue;
      std::memcpy(sector.data() + std::size_t{k % cps} * clusterSize_, h.data.data() + start, end - start);
      placed += end - start;
    }
    if (!flash_.Write(sector.data(), SectorAddress(s), SectorBytes())) ok = false;
    if (progress) {
      float percent = total == 0 ? 100.0f : static_cast<float>(static_cast<double>(placed) / static_cast<double>(total) * 100.0);
      progress(percent, user);
    }
  }
  return ok;
}

}  // namespace hvcfat
