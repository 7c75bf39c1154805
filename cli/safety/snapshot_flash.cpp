#include "cli/safety/snapshot_flash.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace cli::safety {

SnapshotFlash::SnapshotFlash(const Snapshot& snapshot, std::uint32_t sectorBytes, hvcfat::FlashPort* below)
    : snapshot_(snapshot), sectorBytes_(sectorBytes), below_(below) {}

bool SnapshotFlash::GetId(std::uint8_t id[4]) {
  const auto bytes = FromHex(snapshot_.Get("jedec"));
  if (bytes.size() != 4) return false;
  std::memcpy(id, bytes.data(), 4);
  return true;
}

bool SnapshotFlash::Read(void* buffer, std::uint32_t address, std::uint32_t bytes) {
  if (sectorBytes_ == 0) return false;
  bytes -= bytes % 512;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (bytes > 0) {
    const std::uint32_t sector = address - address % sectorBytes_;
    const std::uint32_t offset = address - sector;
    const std::uint32_t n = std::min(bytes, sectorBytes_ - offset);
    if (const SavedSector* s = snapshot_.Find(sector)) {
      // Readers check the lengths first (SectorsFit); a short one is never read past.
      if (s->bytes.size() < std::size_t{offset} + n) return false;
      std::memcpy(out, s->bytes.data() + offset, n);
    } else if (below_) {
      // The player moves whole blocks: read the sector and take the part.
      std::vector<std::uint8_t> whole(sectorBytes_, 0xFF);
      if (!below_->Read(whole.data(), sector, sectorBytes_)) return false;
      std::memcpy(out, whole.data() + offset, n);
    } else {
      std::memset(out, 0xFF, n);
    }
    out += n;
    address += n;
    bytes -= n;
  }
  return true;
}

}  // namespace cli::safety
