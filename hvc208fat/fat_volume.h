// One mounted file table (the object behind a handle).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "hvc208fat/fat_file.h"
#include "hvc208fat/flash_port.h"
#include "hvc208fat/hvc208fat.h"

namespace hvcfat {

class FatVolume {
 public:
  FatVolume(FlashPort& flash, std::uint32_t device, std::uint32_t clusterSize);
  // Writes the table back first when an allocation is pending.
  virtual ~FatVolume();
  FatVolume(const FatVolume&) = delete;
  FatVolume& operator=(const FatVolume&) = delete;

  // Identifies the chip and reads the table; on any failure the volume
  // stays unmounted (or, past the header, holds an unreadable table).
  void Mount(const FlashKind* kinds, std::int32_t kindCount, std::uint32_t dataStart, std::uint32_t clusterSize);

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
