// Mounting and the operations that only read.
#include <algorithm>
#include <cstring>

#include "hvc208fat/fat_volume.h"
#include "hvc208fat/table_layout.h"

namespace hvcfat {

FatVolume::FatVolume(FlashPort& flash, std::uint32_t device, std::uint32_t clusterSize)
    : flash_(flash), device_(device), clusterSize_(clusterSize) {}

void FatVolume::Mount(const FlashKind* kinds, std::int32_t kindCount, std::uint32_t dataStart,
                      std::uint32_t clusterSize) {
  std::uint8_t id[4] = {};
  if (!flash_.GetId(id)) return;
  const FlashKind* kind = nullptr;
  for (std::int32_t i = 1; kinds && i < kindCount; ++i) {
    if (std::memcmp(kinds[i].jedecId, id, 4) == 0) {
      kind = &kinds[i];
      break;
    }
  }
  if (!kind) return;
  if (!flash_.SelectKind() || !flash_.Reset()) return;
  std::vector<std::uint8_t> header(kFirstRead, 0xFF);
  if (!flash_.Read(header.data(), 0, kFirstRead)) return;

  const std::uint32_t cs = clusterSize == 0xFFFF ? 1024 : clusterSize;
  // A cluster of 0 bytes or one larger than the erase sector has no
  // geometry at all; such a volume stays unmounted.
  if (cs == 0 || kind->sectorSize / cs == 0) return;

  dataStart_ = dataStart;
  preservedParameter_ = hardwareParameter1_ = hardwareParameter2_ = hardwareParameter3_ = 0xFFFF;
  capacity_ = kind->capacity;
  clusterSize_ = cs;
  const bool hasTable = std::equal(kSignature.begin(), kSignature.end(), header.begin());
  if (hasTable) {
    fileCount_ = Get16(&header[kOffFileCount]);
    preservedParameter_ = Get16(&header[kOffPreserved]);
    hardwareParameter1_ = Get16(&header[kOffHardware1]);
    hardwareParameter2_ = Get16(&header[kOffHardware2]);
    hardwareParameter3_ = Get16(&header[kOffHardware3]);
    std::copy(header.begin(), header.begin() + 8, signature_.begin());
  } else {
    fileCount_ = 0;
    signature_ = kSignature;
  }
  clustersPerSector_ = kind->sectorSize / cs;
  largeSectors_ = clustersPerSector_ == 64 ? 1 : 0;
  clusterCount_ = capacity_ > dataStart_ ? (capacity_ - dataStart_) / cs : 0;
  sectorCount_ = clusterCount_ / clustersPerSector_;
  clusterMap_.assign(clusterCount_, 0);
  sectorMap_.assign(sectorCount_, 0);

  if (fileCount_ == 0) return;
  const std::uint32_t count = fileCount_;
  fileCount_ = 0;
  tableUnreadable_ = true;  // until directory and chains are in
  const std::uint32_t chainsStart = kEntrySize * (count + 1);
  if (chainsStart > kChainLimit - 1) return;  // the directory would pass the chain area
  const std::uint32_t dirBytes = (kEntrySize * count + kBlock - 1) / kBlock * kBlock;
  std::vector<std::uint8_t> dir(dirBytes, 0xFF);
  if (!flash_.Read(dir.data(), kHeaderSize, dirBytes)) return;
  const std::uint32_t chainOffset = Get32(&dir[0]);
  if (chainOffset < chainsStart || chainOffset > kChainLimit - 1) return;
  const std::uint32_t chainBytes = ((kChainLimit - 1 - chainOffset) / kBlock + 1) * kBlock;
  std::vector<std::uint8_t> chains(chainBytes, 0xFF);
  if (!flash_.Read(chains.data(), chainOffset, chainBytes)) return;

  std::size_t at = 0;
  bool ranOut = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    char16_t name[15] = {};
    for (std::uint32_t u = 0; u < kNameUnits; ++u) name[u] = Get16(&dir[kEntrySize * i + 4 + 2 * u]);
    auto file = std::make_unique<FatFile>(0, name);
    std::vector<std::uint32_t> list;
    bool ended = false;
    while (!ranOut && at + 2 <= chains.size()) {
      std::uint16_t k = Get16(&chains[at]);
      at += 2;
      if (k == kTerminator) {
        ended = true;
        break;
      }
      list.push_back(k);
    }
    if (!ended) {
      ranOut = true;
      file->markTruncated();
    }
    for (std::uint32_t p = 0; p < list.size(); ++p) {
      std::uint32_t k = list[p];
      if (k >= clusterCount_ || clusterMap_[k]) {
        file->markForeign(p);
      } else {
        clusterMap_[k] = 1;
      }
    }
    std::uint64_t size = std::uint64_t{list.size()} * cs;
    file->setSize(static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX)));
    file->appendClusters(static_cast<std::uint32_t>(list.size()), list.data());
    files_.push_back(std::move(file));
  }
  for (std::uint32_t k = 0; k < clusterCount_; ++k)
    if (clusterMap_[k] && k / clustersPerSector_ < sectorCount_) sectorMap_[k / clustersPerSector_] = 1;
  fileCount_ = count;
  tableUnreadable_ = false;
}

bool FatVolume::TableWritable() const { return Mounted() && !tableUnreadable_; }

std::uint32_t FatVolume::AllocSectors() const {
  if (!Mounted()) return 0;
  return std::min(sectorCount_, kClusterLimit / clustersPerSector_);
}

FatFile* FatVolume::Find(const void* file) const {
  if (!file) return nullptr;
  for (const auto& f : files_)
    if (f.get() == file) return f.get();
  return nullptr;
}

std::uint32_t FatVolume::GetFlashInfo(FlashInfo* info) {
  if (info) {
    info->dataAreaSize = capacity_ - dataStart_;
    info->clusterSize = clusterSize_;
  }
  return HVC208_FAT_OK;
}

std::uint32_t FatVolume::GetFileInfo(FileInfo** head) {
  if (!head) return HVC208_FAT_FLASH_ERROR;
  *head = nullptr;
  if (tableUnreadable_) return HVC208_FAT_FLASH_ERROR;
  std::vector<std::unique_ptr<FileInfo>> nodes;
  nodes.reserve(files_.size());
  for (const auto& f : files_) {
    auto node = std::make_unique<FileInfo>();
    node->file = f.get();
    node->size = f->getSize();
    f->getName(node->name);
    nodes.push_back(std::move(node));
  }
  for (std::size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i]->next = nodes[i + 1].get();
  if (!nodes.empty()) *head = nodes.front().get();
  for (auto& n : nodes) n.release();
  return HVC208_FAT_OK;
}

std::uint32_t FatVolume::FreeFileInfo(FileInfo* head) {
  while (head) {
    std::unique_ptr<FileInfo> node(head);
    head = node->next;
  }
  return HVC208_FAT_OK;
}

std::uint32_t FatVolume::ReadInto(const FatFile& file, std::uint8_t* buffer, std::uint32_t wanted,
                                  std::uint32_t* delivered, ProgressCallback progress) {
  if (file.damaged()) return HVC208_FAT_FLASH_ERROR;
  const std::vector<std::uint32_t> list = file.copyClusters();
  const std::uint32_t cps = clustersPerSector_;
  std::vector<std::uint8_t> sector(SectorBytes());
  std::uint64_t done = 0;
  std::uint32_t held = UINT32_MAX;
  for (std::size_t p = 0; p < list.size(); ++p) {
    const std::uint32_t k = list[p];
    if (k / cps != held) {
      std::fill(sector.begin(), sector.end(), 0xFF);
      if (!flash_.Read(sector.data(), SectorAddress(k / cps), SectorBytes())) return HVC208_FAT_FLASH_ERROR;
      held = k / cps;
    }
    done = std::min<std::uint64_t>(done + clusterSize_, wanted);
    const std::uint64_t start = std::uint64_t{p} * clusterSize_;
    if (start < wanted) {
      const std::uint64_t n = std::min<std::uint64_t>(clusterSize_, wanted - start);
      std::memcpy(buffer + start, sector.data() + std::size_t{k % cps} * clusterSize_, n);
    }
    if (progress && (p % cps == 0 || p + 1 == list.size()))
      progress(static_cast<std::uint32_t>(done), wanted);
  }
  *delivered = static_cast<std::uint32_t>(done);
  return HVC208_FAT_OK;
}

std::uint32_t FatVolume::ReadFileData(void* file, void* buffer, std::uint32_t* length, ProgressCallback progress) {
  FatFile* f = Find(file);
  if (!f || !length || (!buffer && *length > 0)) return HVC208_FAT_FLASH_ERROR;
  std::uint32_t delivered = 0;
  std::uint32_t r = ReadInto(*f, static_cast<std::uint8_t*>(buffer), *length, &delivered, progress);
  if (r == HVC208_FAT_OK) *length = delivered;
  return r;
}

std::uint32_t FatVolume::GetHardwareParameter(std::uint32_t* a, std::uint32_t* b, std::uint32_t* c) {
  std::vector<std::uint8_t> header(kFirstRead, 0xFF);
  if (!flash_.Read(header.data(), 0, kFirstRead)) return HVC208_FAT_FLASH_ERROR;
  hardwareParameter1_ = Get16(&header[kOffHardware1]);
  hardwareParameter2_ = Get16(&header[kOffHardware2]);
  hardwareParameter3_ = Get16(&header[kOffHardware3]);
  if (a) *a = hardwareParameter1_;
  if (b) *b = hardwareParameter2_;
  if (c) *c = hardwareParameter3_;
  return HVC208_FAT_OK;
}

}  // namespace hvcfat
