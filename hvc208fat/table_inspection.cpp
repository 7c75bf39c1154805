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

namespace {

bool Blank(const std::vector<std::uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

// The data area read in runs of sectors; true when a sector holds a byte
// other than 0xFF (or cannot be read, which may hide one).
bool DataAreaHoldsData(FlashPort& flash, const TableInspection& t, std::uint32_t dataStart, std::uint32_t sectorBytes) {
  constexpr std::uint32_t kRunBytes = 1u << 20;
  const std::uint32_t perRun = std::max<std::uint32_t>(1, kRunBytes / std::max<std::uint32_t>(sectorBytes, 1));
  std::vector<std::uint8_t> run;
  for (std::uint32_t s = 0; s < t.sectorCount; s += perRun) {
    const std::uint32_t n = std::min(perRun, t.sectorCount - s);
    run.assign(std::size_t{n} * sectorBytes, 0xFF);
    if (!flash.Read(run.data(), dataStart + s * sectorBytes, static_cast<std::uint32_t>(run.size())) || !Blank(run))
      return true;
  }
  return false;
}

// A file listed with clusters whose every byte is erased: its data is gone.
bool ClustersErased(FlashPort& flash, const std::vector<std::uint32_t>& chain, const TableInspection& t,
                    std::uint32_t dataStart, std::uint32_t clusterBytes) {
  if (chain.empty()) return false;
  std::vector<std::uint8_t> cluster(clusterBytes);
  for (std::uint32_t k : chain) {
    if (k >= t.clusterCount) return false;
    std::fill(cluster.begin(), cluster.end(), 0xFF);
    // Reads move whole 512-byte blocks; clusters are multiples of them.
    if (!flash.Read(cluster.data(), dataStart + k * clusterBytes, clusterBytes) || !Blank(cluster)) return false;
  }
  return true;
}

}  // namespace

TableInspection InspectTable(FlashPort& flash, const FlashKind* kinds, std::int32_t kindCount,
                             std::uint32_t dataStart, std::uint32_t clusterSize, bool readData) {
  TableInspection report;
  {
    // Mounting reads only; a volume that is never changed writes nothing
    // when it goes.
    FatVolume volume(flash, 0, clusterSize);
    volume.Mount(kinds, kindCount, dataStart, clusterSize, &report);
  }
  if (!report.identified) return report;
  const std::uint32_t clusterBytes = clusterSize == 0xFFFF ? 1024 : clusterSize;
  const std::uint64_t sector = std::uint64_t{report.clustersPerSector} * clusterBytes;
  if (readData && (!report.present || !report.readable) &&
      DataAreaHoldsData(flash, report, dataStart, static_cast<std::uint32_t>(sector)))
    report.problems.push_back({TableProblem::Kind::kDataWithoutTable});
  if (readData && report.readable) {
    for (std::uint32_t i = 0; i < report.chains.size(); ++i)
      if (ClustersErased(flash, report.chains[i], report, dataStart, clusterBytes))
        report.problems.push_back({TableProblem::Kind::kStoryErased, i});
  }
  if (report.imageBytes == 0) return report;
  report.tableBytes = TableSize(report.imageBytes, sector);
  if (report.imageBytes > kChainLimit - 1)
    report.problems.push_back({TableProblem::Kind::kTableTooLong, 0, 0, report.imageBytes});
  if (report.tableBytes > dataStart) report.problems.push_back({TableProblem::Kind::kTableInDataArea});
  return report;
}

}  // namespace hvcfat
