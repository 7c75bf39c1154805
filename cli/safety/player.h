// The attached player as the safety net sees it: which chip, how its flash
// is laid out, and whole erase sectors read, rewritten and verified through
// the flash access library.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hvc208fat/flash_port.h"
#include "hvc208fat/table_inspection.h"
#include "cli/safety/snapshot.h"

namespace cli::safety {

struct Player {
  std::string jedec;  // 8 hex digits
  std::string chip;   // the flash kind's name
  std::uint32_t capacity = 0;
  std::uint32_t sectorBytes = 0;
  std::uint32_t dataStart = 0;
  std::uint32_t clusterBytes = 0;
  std::uint32_t clustersPerSector = 0;
  std::uint32_t dataSectors = 0;

  std::uint32_t TableSectors() const { return dataStart / sectorBytes; }
  std::uint32_t SectorAddress(std::uint32_t dataSector) const { return dataStart + dataSector * sectorBytes; }
  std::uint32_t ClusterAddress(std::uint32_t cluster) const { return dataStart + cluster * clusterBytes; }
  std::uint32_t SectorOf(std::uint32_t cluster) const { return cluster / clustersPerSector; }
  // Where the player is kept apart from others in the state folder.
  std::string Key() const { return jedec + "-" + std::to_string(capacity); }
};

// The attached player, or an error line.
std::optional<Player> IdentifyPlayer(hvcfat::FlashPort& flash, std::string& error);
std::optional<Player> IdentifyPlayer(std::string& error);

// The table as the file-table library mounts it from `flash`.
hvcfat::TableInspection InspectFlash(hvcfat::FlashPort& flash, bool readData);

bool ReadRange(hvcfat::FlashPort& flash, std::uint32_t address, std::uint32_t bytes, std::vector<std::uint8_t>& out);

// Erases the sector at `address` and programs `bytes` into it (nothing when
// they are all 0xFF), then reads it back; false unless every byte matches.
bool RewriteSector(hvcfat::FlashPort& flash, const Player& player, std::uint32_t address,
                   const std::vector<std::uint8_t>& bytes);

// RewriteSector for each of `targets` in turn, stopping at the first that
// fails; its error line, or empty.
std::string RewriteSectors(hvcfat::FlashPort& flash, const Player& player, const std::vector<SavedSector>& targets);

bool AllErased(const std::vector<std::uint8_t>& bytes);

// Reads the whole sectors at `addresses`, in order, in runs of neighbours
// (a few calls for many sectors) into one buffer, and hands each to `each`
// with its address; `bytesRead` grows by what was read.
bool VisitSectors(hvcfat::FlashPort& flash, const Player& player, const std::set<std::uint32_t>& addresses,
                  std::uint64_t& bytesRead, const std::function<void(std::uint32_t, const std::uint8_t*)>& each);

// The same sectors kept, one SavedSector each.
bool ReadSectors(hvcfat::FlashPort& flash, const Player& player, const std::set<std::uint32_t>& addresses,
                 std::vector<SavedSector>& out, std::uint64_t& bytesRead);

// A story's clusters read in chain order.
bool ReadClusters(hvcfat::FlashPort& flash, const Player& player, const std::vector<std::uint32_t>& chain,
                  std::vector<std::uint8_t>& out);

}  // namespace cli::safety
