// Writing file data, writing the table back, and the header's device words.
#include <algorithm>
#include <cstring>

#include "hvc208fat/fat_volume.h"
#include "hvc208fat/table_layout.h"

namespace hvcfat {

FatVolume::~FatVolume() {
  if (pendingWrite_ && TableWritable()) {
    // An exception leaving a destructor would end the program.
    try {
      if (ImageLength(files_.size(), TotalClusters()) <= kChainLimit - 1 && CurrentTableSize() <= dataStart_)
        WriteTable();
    } catch (...) {
      // Closing reports nothing.
    }
  }
}

// Flash is erased by the sector, so each sector is read, patched and written back whole. Length is
// cut to the file's size, and the chain is checked completely before the first erase, so a bad
// cluster number changes nothing.
std::uint32_t FatVolume::WriteFileData(void* file, const void* data, std::uint32_t length, ProgressCallback progress) {
  FatFile* f = Find(file);
  if (!TableWritable() || !f || f->damaged()) return HVC208_FAT_FLASH_ERROR;
  length = std::min(length, f->getSize());
  if (!data && length > 0) return HVC208_FAT_FLASH_ERROR;
  const std::vector<std::uint32_t> list = f->copyClusters();
  const std::uint32_t cps = clustersPerSector_;
  for (std::uint32_t k : list)
    if (k / cps >= sectorCount_) return HVC208_FAT_FLASH_ERROR;  // no whole sector to rewrite

  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const std::uint32_t sectorBytes = SectorBytes();
  std::vector<std::uint8_t> sector(sectorBytes, 0xFF);
  bool needsLoad = true;
  for (std::size_t p = 0; p < list.size(); ++p) {
    const std::uint32_t k = list[p];
    const std::uint32_t s = k / cps;
    const std::uint32_t address = SectorAddress(s);
    if (needsLoad) {
      // An unmarked sector is not read; the buffer is all 0xFF at this point and stands for its
      // empty contents.
      if (sectorMap_[s] && !flash_.Read(sector.data(), address, sectorBytes)) return HVC208_FAT_FLASH_ERROR;
      needsLoad = false;
    }
    const std::uint64_t start = std::uint64_t{p} * clusterSize_;
    const std::uint64_t end = std::min<std::uint64_t>(start + clusterSize_, length);
    if (start < length) std::memcpy(sector.data() + std::size_t{k % cps} * clusterSize_, bytes + start, end - start);
    const bool last = p + 1 == list.size();
    // Clusters are gathered until the chain leaves the sector: with 4 per sector, the chain 2, 3,
    // 4 writes sector 0 once and then sector 1.
    if (last || list[p + 1] / cps != s) {
      bool ok = flash_.Erase(address, address + sectorBytes - 1, largeSectors_ != 0) &&
                flash_.Write(sector.data(), address, sectorBytes);
      std::fill(sector.begin(), sector.end(), 0xFF);
      needsLoad = true;
      // A chain such as 1, 5, 2 comes back to sector 0, and this mark makes the second visit load
      // what the first one wrote. It is set before the result is checked, so it also holds after a
      // failed write.
      sectorMap_[s] = 1;
      if (!ok) return HVC208_FAT_FLASH_ERROR;
      if (progress) progress(static_cast<std::uint32_t>(std::min<std::uint64_t>(start + clusterSize_, length)), length);
    }
  }
  return HVC208_FAT_OK;
}

// Writes the table whether or not a write is pending. The image must end within the chain limit
// and ahead of the data area; a table that is too long is refused before the flash is touched.
std::uint32_t FatVolume::Sync() {
  if (!TableWritable()) return HVC208_FAT_FLASH_ERROR;
  if (ImageLength(files_.size(), TotalClusters()) > kChainLimit - 1 || CurrentTableSize() > dataStart_)
    return HVC208_FAT_FLASH_ERROR;
  if (!WriteTable()) {
    // The region may have been erased: the close must try again.
    pendingWrite_ = 1;
    return HVC208_FAT_FLASH_ERROR;
  }
  pendingWrite_ = 0;
  return HVC208_FAT_OK;
}

std::uint32_t FatVolume::InitProgramStates() {
  if (!TableWritable()) return HVC208_FAT_FLASH_ERROR;
  if (ImageLength(files_.size(), TotalClusters()) > kChainLimit - 1 || CurrentTableSize() > dataStart_)
    return HVC208_FAT_FLASH_ERROR;
  const std::vector<std::uint8_t> image = BuildImage(true);
  const auto size = static_cast<std::uint32_t>(image.size());
  // Programming can only clear bits: when the flash does not hold this
  // table (a change not yet written), the region is rewritten instead.
  std::vector<std::uint8_t> onFlash(size, 0xFF);
  if (!flash_.Read(onFlash.data(), 0, size)) return HVC208_FAT_FLASH_ERROR;
  bool programmable = true;
  // Each bit that is 1 in the image must still be 1 in the flash: 0xFF can become 0xF0, but 0x0F
  // cannot.
  for (std::uint32_t i = 0; i < size && programmable; ++i) programmable = (onFlash[i] & image[i]) == image[i];
  bool ok;
  if (programmable) {
    ok = flash_.Write(image.data(), 0, size);
  } else {
    ok = false;
    // A failed program is retried once after a new erase; a failed erase ends the attempts.
    for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
      if (!flash_.Erase(0, size - 1, largeSectors_ != 0)) break;
      ok = flash_.Write(image.data(), 0, size);
    }
    // Only this branch may have erased the table, so only here is the close asked to write it
    // again.
    if (!ok) pendingWrite_ = 1;
  }
  if (!ok) return HVC208_FAT_FLASH_ERROR;
  pendingWrite_ = 0;
  return HVC208_FAT_OK;
}

// Keeps the low 16 bits, so 0x12345 becomes 0x2345. Only memory changes and pendingWrite_ stays as
// it is, so the close does not write on account of this call alone.
std::uint32_t FatVolume::SetHardwareParameter(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  hardwareParameter1_ = a & 0xFFFF;
  hardwareParameter2_ = b & 0xFFFF;
  hardwareParameter3_ = c & 0xFFFF;
  return HVC208_FAT_OK;
}

}  // namespace hvcfat
