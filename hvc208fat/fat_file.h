// One file of a mounted table: size, name and its clusters in file order.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wide_char.h"

namespace hvcfat {

class FatFile {
 public:
  // 15 name units from the flash (char16_t) or from a FileInfo (TDWCHAR).
  template <typename Unit>
  FatFile(std::uint32_t size, const Unit* name15) : size_(size) {
    for (int i = 0; name15 && i < 15; ++i) name_[i] = static_cast<char16_t>(name15[i]);
    name_[14] = 0;
  }
  virtual ~FatFile() = default;
  FatFile(const FatFile&) = delete;
  FatFile& operator=(const FatFile&) = delete;

  virtual void setSize(std::uint32_t size) { size_ = size; }
  virtual std::uint32_t getSize() const { return size_; }
  // 15 units of a FileInfo name; the 15th is kept 0.
  virtual void setName(const TDWCHAR* from);
  virtual void getName(TDWCHAR* to) const;
  virtual void appendClusters(std::uint32_t count, const std::uint32_t* clusters);
  virtual std::vector<std::uint32_t> copyClusters() const { return clusters_; }

  const std::vector<std::uint32_t>& clusters() const { return clusters_; }
  const char16_t* name() const { return name_; }
  void replaceClusters(std::vector<std::uint32_t> clusters);

  // A mounted chain can be damaged: numbers outside the data area, a
  // cluster that an earlier chain already holds, or no terminator within
  // what the mount read. Such a file keeps its chain for the table but
  // cannot be read or written.
  void markForeign(std::uint32_t position) { foreign_.push_back(position); }
  void markTruncated() { truncated_ = true; }
  bool damaged() const { return truncated_ || !foreign_.empty(); }
  // The positions whose clusters this file holds in the cluster map.
  bool owns(std::uint32_t position) const;

 private:
  std::uint32_t size_;
  char16_t name_[15] = {};
  std::vector<std::uint32_t> clusters_;
  std::vector<std::uint32_t> foreign_;  // ascending positions
  bool truncated_ = false;
};

}  // namespace hvcfat
