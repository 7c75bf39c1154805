#include "hvc208fat/table_inspection.h"

#include <algorithm>

#include "hvc208fat/fat_volume.h"
#include "hvc208fat/table_layout.h"

namespace hvcfat {

std::uint32_t TableInspection::FreeClusters() const {
  return static_cast<std::uint32_t>(std::count(usedClusters.begin(), usedClusters.end(), 0));
}

std::uint32_t TableInspection::FreeSectors() const {
  std::uint32_t free = 0;
  for (std::uint32_t s = 0; s < sectorCount; ++s) {
    const auto first = usedClusters.begin() + std::size_t{s} * clustersPerSector;
    free += std::none_of(first, first + clustersPerSector, [](std::uint8_t u) { return u != 0; }) ? 1 : 0;
  }
  return free;
}

TableInspection InspectTable(FlashPort& flash, const FlashKind* kinds, std::int32_t kindCount,
                             std::uint32_t dataStart, std::uint32_t clusterSize) {
  TableInspection report;
  {
    // Mounting reads only; a volume that is never changed writes nothing
    // when it goes.
    FatVolume volume(flash, 0, clusterSize);
    volume.Mount(kinds, kindCount, dataStart, clusterSize, &report);
  }
  if (!report.identified || report.imageBytes == 0) return report;
  const std::uint64_t sector = std::uint64_t{report.clustersPerSector} * (clusterSize == 0xFFFF ? 1024 : clusterSize);
  report.tableBytes = TableSize(report.imageBytes, sector);
  if (report.imageBytes > kChainLimit - 1)
    report.problems.push_back({TableProblem::Kind::kTableTooLong, 0, 0, report.imageBytes});
  if (report.tableBytes > dataStart) report.problems.push_back({TableProblem::Kind::kTableInDataArea});
  return report;
}

}  // namespace hvcfat
