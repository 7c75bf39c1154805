// A read-only flash that answers from a snapshot where it holds the sector
// and from `below` elsewhere (or 0xFF without one): the library then mounts
// the table as it was when the snapshot was taken.
#pragma once

#include <cstdint>

#include "cli/safety/snapshot.h"
#include "hvc208fat/flash_port.h"

namespace cli::safety {

class SnapshotFlash final : public hvcfat::FlashPort {
 public:
  SnapshotFlash(const Snapshot& snapshot, std::uint32_t sectorBytes, hvcfat::FlashPort* below);
  bool CheckDevice(void*) override { return true; }
  bool GetId(std::uint8_t id[4]) override;
  bool SelectKind() override { return true; }
  bool Reset() override { return true; }
  bool Read(void* buffer, std::uint32_t address, std::uint32_t bytes) override;
  bool Write(const void*, std::uint32_t, std::uint32_t) override { return false; }
  bool Erase(std::uint32_t, std::uint32_t, bool) override { return false; }
  std::uint32_t Battery(std::uint32_t) override { return 0; }
  std::uint32_t NoticeEof(std::uint32_t) override { return 0; }
  std::uint32_t Extended(int, std::uint32_t) override { return 0; }

 private:
  const Snapshot& snapshot_;
  std::uint32_t sectorBytes_;
  hvcfat::FlashPort* below_;
};

}  // namespace cli::safety
