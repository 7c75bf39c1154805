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
    kForeignHeader,     // no signature, yet the header is not blank
    kDataWithoutTable,  // no readable table, yet the data area holds data
    kStoryErased,       // entry: every byte of its clusters is 0xFF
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
  bool headerBlank = false;  // the first bytes read are all 0xFF
  bool readable = false;     // the table lists its files
  std::vector<std::u16string> names;  // entries read, in order
  std::vector<std::vector<std::uint32_t>> chains;
  std::uint32_t clustersPerSector = 0, clusterCount = 0, sectorCount = 0;
  std::vector<std::uint8_t> usedClusters;  // the mount's cluster map
  std::uint64_t imageBytes = 0, tableBytes = 0;
  std::vector<TableProblem> problems;

  std::uint32_t FreeClusters() const;
  std::uint32_t FreeSectors() const;
};

// Mounts the table on `flash` (reads only) and reports what it found. With
// `readData`, also reads the data area: data under a blank or unreadable
// table, and files whose data is all erased, are faults then.
TableInspection InspectTable(FlashPort& flash, const FlashKind* kinds, std::int32_t kindCount,
                             std::uint32_t dataStart, std::uint32_t clusterSize, bool readData = false);

}  // namespace hvcfat
