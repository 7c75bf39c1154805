// The table image as it stands on the flash: header, directory, chains.
#include <algorithm>

#include "hvc208fat/fat_volume.h"
#include "hvc208fat/table_layout.h"
#include "platform/byte_order.h"

namespace hvcfat {

std::uint64_t FatVolume::TotalClusters() const {
  std::uint64_t total = 0;
  for (const auto& f : files_) total += f->clusters().size();
  return total;
}

std::uint32_t FatVolume::CurrentTableSize() const {
  return static_cast<std::uint32_t>(TableSize(ImageLength(files_.size(), TotalClusters()), SectorBytes()));
}

// Fills the whole image with 0xFF first, so whatever is not stored below stays in the erased
// state, including the program state unless programStateZero is set. Builds in memory only; the
// caller writes it.
std::vector<std::uint8_t> FatVolume::BuildImage(bool programStateZero) const {
  std::vector<std::uint8_t> image(CurrentTableSize(), 0xFF);
  std::copy(signature_.begin(), signature_.end(), image.begin());
  const std::uint32_t count = static_cast<std::uint32_t>(files_.size());
  plat::StoreLe16(&image[kOffFileCount], count);
  plat::StoreLe16(&image[kOffClusterSize], clusterSize_);
  plat::StoreLe32(&image[kOffDataStart], dataStart_);
  plat::StoreLe16(&image[kOffPreserved], preservedParameter_);
  plat::StoreLe16(&image[kOffHardware1], hardwareParameter1_);
  plat::StoreLe16(&image[kOffHardware2], hardwareParameter2_);
  plat::StoreLe16(&image[kOffHardware3], hardwareParameter3_);
  if (programStateZero) plat::StoreLe16(&image[kOffProgramState], 0);
  // Slot 0 of the directory is the header, so the entries take slots 1 to count and the chains
  // start right after them.
  std::uint32_t chain = kEntrySize * (count + 1);
  for (std::uint32_t i = 0; i < count; ++i) {
    const FatFile& f = *files_[i];
    std::uint8_t* entry = &image[kEntrySize * (i + 1)];
    plat::StoreLe32(entry, chain);
    for (std::uint32_t u = 0; u < kNameUnits; ++u) plat::StoreLe16(entry + 4 + 2 * u, f.name()[u]);
    for (std::uint32_t k : f.clusters()) {
      plat::StoreLe16(&image[chain], k);
      chain += 2;
    }
    // Each chain ends with a terminator, even that of a file without clusters. With chains of 3
    // and 2 clusters, the second starts 3 * 2 + 2 = 8 bytes after the first.
    plat::StoreLe16(&image[chain], kTerminator);
    chain += 2;
  }
  return image;
}

bool FatVolume::WriteTable() {
  const std::vector<std::uint8_t> image = BuildImage(false);
  const auto size = static_cast<std::uint32_t>(image.size());
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Erased again on the second attempt, because programming only clears bits and a failed write
    // may have left some cleared. A failed erase is not retried.
    if (!flash_.Erase(0, size - 1, largeSectors_ != 0)) return false;
    if (flash_.Write(image.data(), 0, size)) return true;
  }
  return false;
}

}  // namespace hvcfat
