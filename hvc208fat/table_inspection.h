// What the mount finds in a table, damage included: the report behind the
// host's read-only check. It comes from the mount itself, so the check
// judges a table exactly as the library reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hvc208fat/flash_port.h"
#include "hvc208fat/hvc208fat.h"

namespace hvcfat {

struct TableProblem {
  enum class Kind {
    kHeaderUnreadable,
    kDirectoryTooLong,     // value: the file count
    kDirectoryUnreadable,
    kChainOffset,          // entry; value: offset found; expected: where the chain starts
    kChainsUnreadable,
    kNoTerminator,         // entry
    kClusterOutside,       // entry; value: cluster
    kClusterTwice,         // entry, holder; value: cluster
    kTableTooLong,         // value: where the image ends
    kTableInDataArea,
  };
  Kind kind;
  std::uint32_t entry = 0;
  std::uint32_t holder = 0;  // the entry that holds the cluster first
  std::uint64_t value = 0;
  std::uint64_t expected = 0;
};

struct TableInspection {
  bool identified = false;  // a flash kind matched and the geometry holds
  bool present = false;     // the header carries the signature
  std::uint32_t fileCount = 0;
  std::vector<std::u16string> names;  // entries read, in order
  std::uint32_t clustersPerSector = 0, clusterCount = 0, sectorCount = 0;
  std::vector<std::uint8_t> usedClusters;  // the mount's cluster map
  std::uint64_t imageBytes = 0, tableBytes = 0;
  std::vector<TableProblem> problems;

  std::uint32_t FreeClusters() const;
  std::uint32_t FreeSectors() const;
};

// Mounts the table on `flash` (reads only) and reports what it found.
TableInspection InspectTable(FlashPort& flash, const FlashKind* kinds, std::int32_t kindCount,
                             std::uint32_t dataStart, std::uint32_t clusterSize);

}  // namespace hvcfat
