// Mounting and the operations that only read.
#include <algorithm>
#include <cstring>

#include "hvc208fat/fat_volume.h"
#include "hvc208fat/table_inspection.h"
#include "hvc208fat/table_layout.h"
#include "platform/byte_order.h"

namespace hvcfat {

FatVolume::FatVolume(FlashPort& flash, std::uint32_t device, std::uint32_t clusterSize)
    : flash_(flash), device_(device), clusterSize_(clusterSize) {}

// On a fresh volume, a return before SetGeometry succeeds leaves clustersPerSector_ and capacity_
// at 0, and Mounted tests exactly those two. Past that point the volume counts as mounted, and
// only tableUnreadable_ tells whether the table in memory may be used.
void FatVolume::Mount(const FlashKind* kinds, std::int32_t kindCount, std::uint32_t dataStart,
                      std::uint32_t clusterSize, TableInspection* report) {
  const FlashKind* kind = MatchKind(kinds, kindCount);
  if (!kind) return;
  std::vector<std::uint8_t> header(kFirstRead, 0xFF);
  if (!flash_.SelectKind() || !flash_.Reset()) return;
  if (!flash_.Read(header.data(), 0, kFirstRead)) {
    Note(report, {TableProblem::Kind::kHeaderUnreadable});
    return;
  }
  // These stand for a flash without a table; TakeHeader replaces them when the signature matches.
  preservedParameter_ = hardwareParameter1_ = hardwareParameter2_ = hardwareParameter3_ = 0xFFFF;
  if (!SetGeometry(*kind, dataStart, clusterSize == 0xFFFF ? 1024 : clusterSize)) return;
  if (report) {
    report->identified = true;
    report->clustersPerSector = clustersPerSector_;
    report->clusterCount = clusterCount_;
    report->sectorCount = sectorCount_;
  }
  const bool hasTable = TakeHeader(header);
  if (report) {
    report->headerBlank = std::all_of(header.begin(), header.end(), [](std::uint8_t b) { return b == 0xFF; });
    if (!hasTable && !report->headerBlank) Note(report, {TableProblem::Kind::kForeignHeader});
    report->present = hasTable;
    report->fileCount = fileCount_;
    if (hasTable && fileCount_ == 0) report->imageBytes = kHeaderSize;
  }
  if (fileCount_ > 0) LoadTable(report);
  // Must follow LoadTable, because the sector marks are derived from the finished clusterMap_.
  MarkSectorsHoldingData();
  if (report) {
    // SplitChains has already stored its map when it ran, even if LoadTable then rejected the
    // chains and cleared clusterMap_. That stored copy must not be replaced by the cleared one.
    if (report->usedClusters.empty()) report->usedClusters = clusterMap_;
    report->readable = !tableUnreadable_;
  }
}

const FlashKind* FatVolume::MatchKind(const FlashKind* kinds, std::int32_t kindCount) {
  std::uint8_t id[4] = {};
  if (!flash_.GetId(id)) return nullptr;
  // Row 0 is never compared, so a kind listed there cannot match; a null list matches nothing.
  for (std::int32_t i = 1; kinds && i < kindCount; ++i)
    if (std::memcmp(kinds[i].jedecId, id, 4) == 0) return &kinds[i];
  return nullptr;
}

bool FatVolume::SetGeometry(const FlashKind& kind, std::uint32_t dataStart, std::uint32_t cs) {
  // A cluster of 0 bytes or one larger than the erase sector has no
  // geometry at all; such a volume stays unmounted.
  if (cs == 0 || kind.sectorSize / cs == 0) return false;
  dataStart_ = dataStart;
  capacity_ = kind.capacity;
  clusterSize_ = cs;
  clustersPerSector_ = kind.sectorSize / cs;
  largeSectors_ = clustersPerSector_ == 64 ? 1 : 0;
  // The comparison keeps the unsigned subtraction from wrapping. A data area of 42496 bytes with
  // 512-byte clusters and 4096-byte sectors gives 83 clusters but only 10 whole sectors, so
  // clusters 80 to 82 have no entry in sectorMap_.
  clusterCount_ = capacity_ > dataStart_ ? (capacity_ - dataStart_) / cs : 0;
  sectorCount_ = clusterCount_ / clustersPerSector_;
  clusterMap_.assign(clusterCount_, 0);
  sectorMap_.assign(sectorCount_, 0);
  return true;
}

bool FatVolume::TakeHeader(const std::vector<std::uint8_t>& header) {
  if (!std::equal(kSignature.begin(), kSignature.end(), header.begin())) {
    fileCount_ = 0;
    signature_ = kSignature;
    return false;
  }
  fileCount_ = plat::LoadLe16(&header[kOffFileCount]);
  preservedParameter_ = plat::LoadLe16(&header[kOffPreserved]);
  hardwareParameter1_ = plat::LoadLe16(&header[kOffHardware1]);
  hardwareParameter2_ = plat::LoadLe16(&header[kOffHardware2]);
  hardwareParameter3_ = plat::LoadLe16(&header[kOffHardware3]);
  std::copy(header.begin(), header.begin() + 8, signature_.begin());
  return true;
}

void FatVolume::LoadTable(TableInspection* report) {
  const std::uint32_t count = fileCount_;
  fileCount_ = 0;
  tableUnreadable_ = true;  // until directory and chains are in
  const std::uint32_t chainsStart = kEntrySize * (count + 1);
  if (chainsStart > kChainLimit - 1) {
    Note(report, {TableProblem::Kind::kDirectoryTooLong, 0, 0, count});
    return;
  }
  const std::uint32_t dirBytes = (kEntrySize * count + kBlock - 1) / kBlock * kBlock;
  std::vector<std::uint8_t> dir(dirBytes, 0xFF);
  if (!flash_.Read(dir.data(), kHeaderSize, dirBytes)) {
    Note(report, {TableProblem::Kind::kDirectoryUnreadable});
    return;
  }
  const std::uint32_t chainOffset = plat::LoadLe32(&dir[0]);
  if (chainOffset != chainsStart) Note(report, {TableProblem::Kind::kChainOffset, 0, 0, chainOffset, chainsStart});
  if (chainOffset < chainsStart || chainOffset > kChainLimit - 1) return;
  const std::uint32_t chainBytes = ((kChainLimit - 1 - chainOffset) / kBlock + 1) * kBlock;
  std::vector<std::uint8_t> chains(chainBytes, 0xFF);
  if (!flash_.Read(chains.data(), chainOffset, chainBytes)) {
    Note(report, {TableProblem::Kind::kChainsUnreadable});
    return;
  }
  if (!SplitChains(dir, chains, count, report)) {
    // Chains that do not start where the directory says are the sign of a
    // torn table write: what memory would hold is not the table, so it
    // counts as unread and nothing may write over it.
    files_.clear();
    std::fill(clusterMap_.begin(), clusterMap_.end(), 0);
    return;
  }
  fileCount_ = count;
  tableUnreadable_ = false;
}

bool FatVolume::SplitChains(const std::vector<std::uint8_t>& dir, const std::vector<std::uint8_t>& chains,
                            std::uint32_t count, TableInspection* report) {
  const std::uint32_t first = plat::LoadLe32(&dir[0]);
  // The first holder of each cluster, for naming a cluster held twice.
  std::vector<std::uint32_t> holder(report ? clusterCount_ : 0, 0);
  std::size_t at = 0;
  bool ranOut = false;
  bool chainsWhereSaid = true;
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    char16_t name[15] = {};
    for (std::uint32_t u = 0; u < kNameUnits; ++u) name[u] = plat::LoadLe16(&dir[kEntrySize * i + 4 + 2 * u]);
    const std::uint32_t offset = plat::LoadLe32(&dir[kEntrySize * i]);
    if (i > 0 && !ranOut) {
      if (offset != first + at) chainsWhereSaid = false;
      // Reported against where the layout puts the chain.
      const std::uint64_t expected = std::uint64_t{kEntrySize} * (count + 1) + at;
      if (offset != expected) Note(report, {TableProblem::Kind::kChainOffset, i, 0, offset, expected});
    }
    auto file = std::make_unique<FatFile>(0, name);
    std::vector<std::uint32_t> list;
    const bool ended = !ranOut && ReadChain(chains, at, list);
    if (!ended && !ranOut) Note(report, {TableProblem::Kind::kNoTerminator, i});
    if (!ended) {
      ranOut = true;
      file->markTruncated();
    }
    for (std::uint32_t p = 0; p < list.size(); ++p) {
      const std::uint32_t k = list[p];
      if (k >= clusterCount_) {
        if (ended) Note(report, {TableProblem::Kind::kClusterOutside, i, 0, k});
        file->markForeign(p);
      } else if (clusterMap_[k]) {
        if (ended) Note(report, {TableProblem::Kind::kClusterTwice, i, report ? holder[k] : 0, k});
        file->markForeign(p);
      } else {
        clusterMap_[k] = 1;
        if (report) holder[k] = i;
      }
    }
    const std::uint64_t size = std::uint64_t{list.size()} * clusterSize_;
    file->setSize(static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX)));
    file->appendClusters(static_cast<std::uint32_t>(list.size()), list.data());
    if (report) {
      report->names.emplace_back(file->name());
      report->chains.push_back(list);
      total += list.size();
    }
    files_.push_back(std::move(file));
  }
  if (report) {
    report->imageBytes = ImageLength(count, total);
    report->usedClusters = clusterMap_;
  }
  return chainsWhereSaid;
}

bool FatVolume::ReadChain(const std::vector<std::uint8_t>& chains, std::size_t& at, std::vector<std::uint32_t>& list) {
  while (at + 2 <= chains.size()) {
    const std::uint16_t k = plat::LoadLe16(&chains[at]);
    at += 2;
    if (k == kTerminator) return true;
    list.push_back(k);
  }
  return false;
}

// WriteFileData does not read back a sector whose mark is 0, so a sector with a used cluster must
// be marked here. Clusters beyond the last whole sector are skipped because sectorMap_ has no
// entry for them.
void FatVolume::MarkSectorsHoldingData() {
  for (std::uint32_t k = 0; k < clusterCount_; ++k)
    if (clusterMap_[k] && k / clustersPerSector_ < sectorCount_) sectorMap_[k / clustersPerSector_] = 1;
}

void FatVolume::Note(TableInspection* report, const TableProblem& problem) {
  if (report) report->problems.push_back(problem);
}

bool FatVolume::TableWritable() const { return Mounted() && !tableUnreadable_; }

std::uint32_t FatVolume::AllocSectors() const {
  // Also avoids dividing by a clustersPerSector_ of 0.
  if (!Mounted()) return 0;
  return std::min(sectorCount_, kClusterLimit / clustersPerSector_);
}

// Compares addresses without dereferencing file, so a pointer that is not a current file gives
// nullptr.
FatFile* FatVolume::Find(const void* file) const {
  if (!file) return nullptr;
  for (const auto& f : files_)
    if (f.get() == file) return f.get();
  return nullptr;
}

std::uint32_t FatVolume::GetFlashInfo(FlashInfo* info) {
  if (info) {
    // On an unmounted volume both values are still 0, so the data area is reported as 0 bytes.
    info->dataAreaSize = capacity_ - dataStart_;
    info->clusterSize = clusterSize_;
  }
  return HVC208_FAT_OK;
}

// The caller owns the returned list and frees it with FreeFileInfo, while each node's file pointer
// still belongs to this volume. An empty table gives success with a null head.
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
  // Ownership is given up only after all nodes exist and are linked, so an exception while
  // building frees them.
  for (auto& n : nodes) n.release();
  return HVC208_FAT_OK;
}

std::uint32_t FatVolume::FreeFileInfo(FileInfo* head) {
  while (head) {
    std::unique_ptr<FileInfo> node(head);
    // The next pointer is taken before node goes out of scope and deletes the record.
    head = node->next;
  }
  return HVC208_FAT_OK;
}

// Walks the chain and keeps the last sector read, so neighbouring clusters in one sector cost one
// read. A chain shorter than wanted is no error: delivered then holds the smaller count.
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
      // Bytes that the port drops then read as 0xFF and not as the previous sector's data.
      std::fill(sector.begin(), sector.end(), 0xFF);
      if (!flash_.Read(sector.data(), SectorAddress(k / cps), SectorBytes())) return HVC208_FAT_FLASH_ERROR;
      held = k / cps;
    }
    done = std::min<std::uint64_t>(done + clusterSize_, wanted);
    const std::uint64_t start = std::uint64_t{p} * clusterSize_;
    // With 1024-byte clusters and 1500 bytes wanted, position 0 copies 1024, position 1 copies 476
    // and later ones copy nothing.
    if (start < wanted) {
      const std::uint64_t n = std::min<std::uint64_t>(clusterSize_, wanted - start);
      std::memcpy(buffer + start, sector.data() + std::size_t{k % cps} * clusterSize_, n);
    }
    // With 4 clusters per sector and a chain of 6, progress is called at positions 0, 4 and 5.
    if (progress && (p % cps == 0 || p + 1 == list.size()))
      progress(static_cast<std::uint32_t>(done), wanted);
  }
  *delivered = static_cast<std::uint32_t>(done);
  return HVC208_FAT_OK;
}

// On entry length is the buffer's room, on success the bytes delivered; a failure leaves it
// unchanged. A null buffer is accepted only with a length of 0.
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
  hardwareParameter1_ = plat::LoadLe16(&header[kOffHardware1]);
  hardwareParameter2_ = plat::LoadLe16(&header[kOffHardware2]);
  hardwareParameter3_ = plat::LoadLe16(&header[kOffHardware3]);
  if (a) *a = hardwareParameter1_;
  if (b) *b = hardwareParameter2_;
  if (c) *c = hardwareParameter3_;
  return HVC208_FAT_OK;
}

}  // namespace hvcfat
