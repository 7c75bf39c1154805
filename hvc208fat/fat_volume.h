// One mounted file table (the object behind a handle).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "hvc208fat/fat_file.h"
#include "hvc208fat/flash_port.h"
#include "hvc208fat/hvc208fat.h"
#include "hvc208fat/table_inspection.h"

namespace hvcfat {

struct DefragPlacement;

class FatVolume {
 public:
  FatVolume(FlashPort& flash, std::uint32_t device, std::uint32_t clusterSize);
  // Writes the table back first when an allocation is pending.
  virtual ~FatVolume();
  FatVolume(const FatVolume&) = delete;
  FatVolume& operator=(const FatVolume&) = delete;

  // Identifies the chip and reads the table; on any failure the volume
  // stays unmounted (or, past the header, holds an unreadable table).
  // With a report, every fault found on the way is noted there too.
  void Mount(const FlashKind* kinds, std::int32_t kindCount, std::uint32_t dataStart, std::uint32_t clusterSize,
             TableInspection* report = nullptr);

  virtual std::uint32_t GetFlashInfo(FlashInfo* info);
  // 1 when the table's directory or chains could not be read.
  virtual std::uint32_t GetFileInfo(FileInfo** head);
  // 0; 2 when the clusters or the table's room do not cover the new set,
  // or the list names a record that is not one of this table's files (or
  // names one twice); 1 on a table that could not be read.
  virtual std::uint32_t SetFileInfo(FileInfo* head);
  virtual std::uint32_t FreeFileInfo(FileInfo* head);
  virtual std::uint32_t ReadFileData(void* file, void* buffer, std::uint32_t* length, ProgressCallback progress);
  virtual std::uint32_t WriteFileData(void* file, const void* data, std::uint32_t length, ProgressCallback progress);
  virtual std::uint32_t Defragment(DefragProgressCallback progress, std::int32_t user);
  virtual std::uint32_t Sync();
  virtual std::uint32_t SetHardwareParameter(std::uint32_t a, std::uint32_t b, std::uint32_t c);
  virtual std::uint32_t GetHardwareParameter(std::uint32_t* a, std::uint32_t* b, std::uint32_t* c);
  virtual std::uint32_t InitProgramStates();

 private:
  // The list given to SetFileInfo, read once.
  struct NewFileSet {
    std::unordered_map<const FatFile*, std::size_t> index;  // current files by record
    std::vector<bool> kept;                                  // per current file
    std::vector<FileInfo*> nodes;
    std::uint64_t needed = 0;        // clusters of the new files
    std::uint64_t keptClusters = 0;  // clusters of the files that stay
  };
  void DropEveryFile();
  // 0, or 2 for a list that cannot be a new set of this table's files.
  std::uint32_t CollectNodes(FileInfo* head, NewFileSet& set) const;
  bool TableRoomFor(const NewFileSet& set) const;
  void ReleaseDroppedClusters(const NewFileSet& set, std::vector<std::uint8_t>& clusters) const;
  void ClearSectorsWithoutClusters(const std::vector<std::uint8_t>& clusters, std::vector<std::uint8_t>& sectors) const;
  void MarkSectorsWithClusters(const std::vector<std::uint8_t>& clusters, std::vector<std::uint8_t>& sectors) const;
  std::vector<std::unique_ptr<FatFile>> AllocateNewFiles(const NewFileSet& set, std::vector<std::uint8_t>& clusters,
                                                         std::vector<std::uint8_t>& sectors) const;
  void AdoptSequence(const NewFileSet& set, std::vector<std::unique_ptr<FatFile>>& fresh);

  // One file's bytes while a defragmentation holds them.
  struct HeldFile {
    std::vector<std::uint8_t> data;
    std::uint32_t delivered = 0;
  };
  bool ReadEveryFile(std::vector<HeldFile>& held);
  void AdoptPlacement(const DefragPlacement& place, std::vector<std::vector<std::uint32_t>>& lists);
  // Programs every sector that holds placed clusters; false when a write failed.
  bool WritePlacedSectors(const DefragPlacement& place, const std::vector<HeldFile>& held,
                          DefragProgressCallback progress, std::int32_t user);

  const FlashKind* MatchKind(const FlashKind* kinds, std::int32_t kindCount);
  bool SetGeometry(const FlashKind& kind, std::uint32_t dataStart, std::uint32_t clusterSize);
  // Header words; false when the flash holds no table.
  bool TakeHeader(const std::vector<std::uint8_t>& header);
  void LoadTable(TableInspection* report);
  // Files from the directory and the chain region; false when a chain
  // does not start where its entry says.
  bool SplitChains(const std::vector<std::uint8_t>& dir, const std::vector<std::uint8_t>& chains,
                   std::uint32_t count, TableInspection* report);
  static bool ReadChain(const std::vector<std::uint8_t>& chains, std::size_t& at, std::vector<std::uint32_t>& list);
  void MarkSectorsHoldingData();
  static void Note(TableInspection* report, const TableProblem& problem);

  bool Mounted() const { return clustersPerSector_ != 0 && capacity_ != 0; }
  // The table region may be written: mounted and the table was read whole.
  bool TableWritable() const;
  std::uint32_t SectorBytes() const { return clusterSize_ * clustersPerSector_; }
  std::uint32_t SectorAddress(std::uint32_t sector) const { return dataStart_ + sector * SectorBytes(); }
  // Sectors and clusters that may be given out: whole sectors whose
  // clusters all have numbers below the terminator.
  std::uint32_t AllocSectors() const;
  std::uint32_t AllocClusters() const { return AllocSectors() * clustersPerSector_; }
  FatFile* Find(const void* file) const;

  std::uint32_t ReadInto(const FatFile& file, std::uint8_t* buffer, std::uint32_t wanted, std::uint32_t* delivered,
                         ProgressCallback progress);
  std::uint64_t TotalClusters() const;
  std::vector<std::uint8_t> BuildImage(bool programStateZero) const;
  std::uint32_t CurrentTableSize() const;
  // Erase and program the table region; one retry after a failed program.
  bool WriteTable();

  FlashPort& flash_;
  std::uint32_t device_ = 0;
  std::uint32_t capacity_ = 0;
  std::uint32_t clustersPerSector_ = 0;
  std::uint32_t fileCount_ = 0;
  std::uint32_t clusterSize_ = 0;
  std::uint32_t dataStart_ = 0;
  std::uint32_t preservedParameter_ = 0;
  std::uint32_t clusterCount_ = 0;
  std::uint32_t sectorCount_ = 0;
  std::uint32_t hardwareParameter1_ = 0;
  std::uint32_t hardwareParameter2_ = 0;
  std::uint32_t hardwareParameter3_ = 0;
  std::array<std::uint8_t, 8> signature_ = {};
  std::uint32_t largeSectors_ = 0;
  std::uint8_t pendingWrite_ = 0;
  std::vector<std::uint8_t> clusterMap_;
  std::vector<std::uint8_t> sectorMap_;
  std::vector<std::unique_ptr<FatFile>> files_;
  // The directory or chains could not be read: the flash's table is not
  // what memory holds, so nothing may overwrite it.
  bool tableUnreadable_ = false;
};

}  // namespace hvcfat
