/*
 * Keeps a file's fixed-length name and its cluster list; replacing the list also drops the damage
 * marks, which are positions in the old list.
 */
#include "hvc208fat/fat_file.h"

#include <algorithm>

namespace hvcfat {

// Unit by unit: the record's wide type is wchar_t on Windows.
void FatFile::setName(const TDWCHAR* from) {
  if (from) std::copy(from, from + 15, name_);
  name_[14] = 0;
}

void FatFile::getName(TDWCHAR* to) const { std::copy(name_, name_ + 15, to); }

void FatFile::appendClusters(std::uint32_t count, const std::uint32_t* clusters) {
  clusters_.insert(clusters_.end(), clusters, clusters + count);
}

void FatFile::replaceClusters(std::vector<std::uint32_t> clusters) {
  clusters_ = std::move(clusters);
  foreign_.clear();
  truncated_ = false;
}

bool FatFile::owns(std::uint32_t position) const {
  // The binary search needs foreign_ sorted, so markForeign must be called with rising positions.
  return !std::binary_search(foreign_.begin(), foreign_.end(), position);
}

}  // namespace hvcfat
