// taledeck flash create | info | check | defrag: the player's flash and
// its file table.
#if TD_HAVE_HVC208FAT

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/flash_kinds.h"
#include "cli/util.h"
#include "fwport/fwport.h"
#include "hvc208fat/hvc208fat.h"
#include "platform/text.h"
#include "platform/files.h"

namespace {

constexpr uint32_t kBlock = 512;
constexpr uint32_t kChainLimit = 0xFFFF;
const uint8_t kSignature[8] = {0x2E, 0x00, 0x46, 0x00, 0x41, 0x00, 0x54, 0x00};

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) { return Le16(b, at) | (uint32_t{Le16(b, at + 2)} << 16); }

std::string Hex8(const uint8_t id[4]) {
  char text[9];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", id[0], id[1], id[2], id[3]);
  return text;
}

std::string Mib(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// The attached chip, identified against the host's table.
struct Chip {
  std::string id;
  const FlashKind* kind = nullptr;
  uint32_t perSector = 0, clusters = 0, sectors = 0;
};

std::optional<Chip> Identify(std::string& error) {
  char scratch[16];
  if (!NORFW_CheckDevice(scratch)) {
    error = "no player attached (no flash image at the --image path)";
    return std::nullopt;
  }
  uint8_t id[4] = {};
  if (!NORFW_GetID(id, 4)) {
    error = "cannot read the flash identification";
    return std::nullopt;
  }
  Chip chip;
  chip.id = Hex8(id);
  for (int32_t i = 1; i < cli::kFlashKindCount; ++i)
    if (std::memcmp(cli::kFlashKinds[i].jedecId, id, 4) == 0) chip.kind = &cli::kFlashKinds[i];
  if (!chip.kind) {
    error = "flash chip " + chip.id + " is not one the player uses";
    return std::nullopt;
  }
  chip.perSector = chip.kind->sectorSize / cli::kClusterSize;
  chip.clusters = (chip.kind->capacity - cli::kDataStart) / cli::kClusterSize;
  chip.sectors = chip.clusters / chip.perSector;
  return chip;
}

bool ReadFlash(std::vector<uint8_t>& out, uint32_t address, uint32_t bytes) {
  out.assign(bytes, 0xFF);
  return NORFW_AutoRead(out.data(), address, bytes / kBlock) != 0;
}

// The table exactly as the flash holds it, with every fault found on the
// way. Reads only.
struct RawFile {
  std::string name;
  std::vector<uint16_t> chain;
};
struct RawTable {
  bool present = false;
  uint32_t fileCount = 0;
  std::vector<RawFile> files;
  uint64_t imageBytes = 0, tableBytes = 0;
  std::vector<uint8_t> used;  // per cluster
  std::vector<std::string> problems;
};

std::string NameOf(const std::vector<uint8_t>& dir, size_t entry) {
  std::u16string name;
  for (int u = 0; u < 14; ++u) {
    char16_t c = Le16(dir, entry * 32 + 4 + 2 * u);
    if (!c) break;
    name.push_back(c);
  }
  return cli::Utf8(name);
}

RawTable ReadTable(const Chip& chip) {
  RawTable t;
  t.used.assign(chip.clusters, 0);
  std::vector<uint8_t> header;
  if (!ReadFlash(header, 0, kBlock)) {
    t.problems.push_back("the table header cannot be read");
    return t;
  }
  if (std::memcmp(header.data(), kSignature, 8) != 0) return t;  // no table: an empty flash
  t.present = true;
  t.fileCount = Le16(header, 8);
  const uint64_t chainsStart = 32ull * (t.fileCount + 1);
  if (chainsStart > kChainLimit - 1) {
    t.problems.push_back("file count " + std::to_string(t.fileCount) + ": the directory would pass the chain area");
    return t;
  }
  if (t.fileCount == 0) {
    t.imageBytes = 32;
  } else {
    std::vector<uint8_t> dir;
    if (!ReadFlash(dir, 32, (32 * t.fileCount + kBlock - 1) / kBlock * kBlock)) {
      t.problems.push_back("the directory cannot be read");
      return t;
    }
    const uint32_t first = Le32(dir, 0);
    if (first != chainsStart) {
      t.problems.push_back("entry 0: chain offset " + std::to_string(first) + ", expected " + std::to_string(chainsStart));
      if (first < chainsStart || first > kChainLimit - 1) return t;
    }
    std::vector<uint8_t> chains;
    const uint32_t chainBytes = ((kChainLimit - 1 - first) / kBlock + 1) * kBlock;
    if (!ReadFlash(chains, first, chainBytes)) {
      t.problems.push_back("the cluster chains cannot be read");
      return t;
    }
    std::map<uint32_t, std::string> owner;
    size_t at = 0;
    uint64_t expected = chainsStart;
    for (uint32_t i = 0; i < t.fileCount; ++i) {
      RawFile f{NameOf(dir, i), {}};
      const uint32_t offset = Le32(dir, i * 32);
      if (i > 0 && offset != expected)
        t.problems.push_back("entry " + std::to_string(i) + " ('" + f.name + "'): chain offset " + std::to_string(offset) +
                             ", expected " + std::to_string(expected));
      bool ended = false;
      while (at + 2 <= chains.size()) {
        uint16_t k = Le16(chains, at);
        at += 2;
        if (k == 0xFFFF) {
          ended = true;
          break;
        }
        f.chain.push_back(k);
      }
      if (!ended) {
        t.problems.push_back("'" + f.name + "': the chain runs past the table's limit (no terminator)");
        t.files.push_back(std::move(f));
        break;
      }
      for (uint16_t k : f.chain) {
        if (k >= chip.clusters) {
          t.problems.push_back("'" + f.name + "': cluster " + std::to_string(k) + " is outside the data area");
        } else if (t.used[k]) {
          t.problems.push_back("cluster " + std::to_string(k) + " is used by '" + owner[k] + "' and '" + f.name + "'");
        } else {
          t.used[k] = 1;
          owner[k] = f.name;
        }
      }
      expected += 2 * (f.chain.size() + 1);
      t.files.push_back(std::move(f));
    }
    uint64_t total = 0;
    for (const auto& f : t.files) total += f.chain.size();
    t.imageBytes = 32 + 34ull * t.fileCount + 2 * total;
  }
  const uint64_t sector = chip.kind->sectorSize;
  t.tableBytes = sector * ((t.imageBytes - 1) / sector + 1);
  if (t.imageBytes > kChainLimit - 1)
    t.problems.push_back("the table ends at " + std::to_string(t.imageBytes) + ", past 65535");
  if (t.tableBytes > cli::kDataStart) t.problems.push_back("the table reaches into the data area");
  return t;
}

uint32_t FreeSectors(const Chip& chip, const RawTable& t) {
  uint32_t free = 0;
  for (uint32_t s = 0; s < chip.sectors; ++s) {
    bool used = false;
    for (uint32_t k = s * chip.perSector; k < (s + 1) * chip.perSector && !used; ++k) used = t.used[k] != 0;
    free += used ? 0 : 1;
  }
  return free;
}

int Create(const cli::Options& options, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {"force"}, {"chip"});
  if (!p.ok()) return cli::UsageError("flash create", p.error());
  if (!p.Positional().empty()) return cli::UsageError("flash create", "unexpected argument " + p.Positional()[0]);
  const std::string name = p.Value("chip").value_or("GD25Q64");
  const FlashKind* kind = nullptr;
  std::string known;
  for (int32_t i = 1; i < cli::kFlashKindCount; ++i) {
    known += std::string(known.empty() ? "" : ", ") + cli::kFlashKinds[i].name;
    if (name == cli::kFlashKinds[i].name) kind = &cli::kFlashKinds[i];
  }
  if (!kind) return cli::UsageError("flash create", "unknown chip " + name + " (known: " + known + ")");
  const std::string& path = options.image;
  if (plat::FileExists(path) && !p.Has("force"))
    return cli::Fail(path + " already exists (use --force to replace it with a blank image)");
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  plat::RemoveOnFailure guard(path);
  plat::File f = plat::File::Open(path, plat::File::Mode::kCreate);
  if (!f) return cli::Fail("cannot create " + path);
  std::vector<uint8_t> blank(1 << 16, 0xFF);
  for (uint32_t done = 0; done < kind->capacity; done += static_cast<uint32_t>(blank.size()))
    if (!f.Write(blank.data(), blank.size())) return cli::Fail("cannot write " + path);
  if (!f.Close()) return cli::Fail("cannot write " + path);
  guard.Release();
  std::printf("created %s: blank %s flash (%s)\n", path.c_str(), kind->name, Mib(kind->capacity).c_str());
  const std::string id = Hex8(kind->jedecId);
  const bool defaultId = (kind->capacity == (8u << 20) && id == "C84017C8") || (kind->capacity == (16u << 20) && id == "C84018C8");
  if (!defaultId) std::printf("the player reports it as %s with FWPORT_JEDEC=%s\n", kind->name, id.c_str());
  return 0;
}

int Info(const cli::Options& options, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {"json"}, {});
  if (!p.ok()) return cli::UsageError("flash info", p.error());
  if (!p.Positional().empty()) return cli::UsageError("flash info", "unexpected argument " + p.Positional()[0]);
  std::string error;
  auto chip = Identify(error);
  if (!chip) return cli::Fail(error);
  HVC208_FAT_HANDLE h = HVC208_FAT_OpenFAT(0, cli::kFlashKinds, cli::kFlashKindCount, cli::kDataStart, cli::kClusterSize);
  if (!h) return cli::Fail("out of memory");
  FlashInfo info{};
  HVC208_FAT_GetFlashInfo(h, &info);
  FileInfo* head = nullptr;
  const uint32_t listed = HVC208_FAT_GetFileInfo(h, &head);
  RawTable table = ReadTable(*chip);
  struct Row {
    std::string name;
    uint32_t size, clusters;
  };
  std::vector<Row> rows;
  for (FileInfo* n = head; n; n = n->next) rows.push_back({cli::Utf8(plat::WideFromPtr(n->name)), n->size, n->size / cli::kClusterSize});
  HVC208_FAT_FreeFileInfo(h, head);
  HVC208_FAT_CloseFAT(h);
  if (info.dataAreaSize == 0) return cli::Fail("the file table cannot be opened on this flash");
  if (listed != 0) return cli::Fail("the file table cannot be read; see 'taledeck flash check'");

  uint32_t usedClusters = 0;
  for (uint8_t u : table.used) usedClusters += u;
  const uint32_t freeClusters = chip->clusters - usedClusters;
  const uint32_t freeSectors = FreeSectors(*chip, table);
  if (p.Has("json")) {
    std::printf("{\"image\":%s,\"chip\":%s,\"jedec\":\"%s\",\"capacity\":%u,\"sectorSize\":%u,\"dataStart\":%u,"
                "\"clusterSize\":%u,\"clusters\":%u,\"sectors\":%u,\"table\":%s,\"tableBytes\":%llu,\"files\":[",
                cli::JsonString(options.image).c_str(), cli::JsonString(chip->kind->name).c_str(), chip->id.c_str(),
                chip->kind->capacity, chip->kind->sectorSize, cli::kDataStart, info.clusterSize, chip->clusters,
                chip->sectors, table.present ? "true" : "false", static_cast<unsigned long long>(table.tableBytes));
    for (size_t i = 0; i < rows.size(); ++i)
      std::printf("%s{\"name\":%s,\"size\":%u,\"clusters\":%u}", i ? "," : "", cli::JsonString(rows[i].name).c_str(),
                  rows[i].size, rows[i].clusters);
    std::printf("],\"freeClusters\":%u,\"freeSectors\":%u,\"freeBytes\":%llu}\n", freeClusters, freeSectors,
                static_cast<unsigned long long>(freeClusters) * cli::kClusterSize);
    return 0;
  }
  std::printf("image      %s\n", options.image.c_str());
  std::printf("chip       %s (%s), %s, %u-byte erase sectors\n", chip->kind->name, chip->id.c_str(),
              Mib(chip->kind->capacity).c_str(), chip->kind->sectorSize);
  std::printf("data area  from 0x%X: %u clusters of %u bytes in %u sectors\n", cli::kDataStart, chip->clusters,
              info.clusterSize, chip->sectors);
  if (table.present)
    std::printf("table      %llu bytes (%llu used)\n", static_cast<unsigned long long>(table.tableBytes),
                static_cast<unsigned long long>(table.imageBytes));
  else
    std::printf("table      none yet (blank flash)\n");
  std::printf("files      %zu\n", rows.size());
  if (!rows.empty()) {
    std::printf("  %3s  %-14s %10s %9s\n", "#", "name", "bytes", "clusters");
    for (size_t i = 0; i < rows.size(); ++i)
      std::printf("  %3zu  %-14s %10u %9u\n", i, rows[i].name.c_str(), rows[i].size, rows[i].clusters);
  }
  std::printf("free       %u clusters (%s), %u whole sectors\n", freeClusters,
              Mib(uint64_t{freeClusters} * cli::kClusterSize).c_str(), freeSectors);
  if (!table.problems.empty())
    std::printf("warning    the table has %zu problem%s; see 'taledeck flash check'\n", table.problems.size(),
                table.problems.size() == 1 ? "" : "s");
  return 0;
}

int Check(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {"json"}, {});
  if (!p.ok()) return cli::UsageError("flash check", p.error());
  if (!p.Positional().empty()) return cli::UsageError("flash check", "unexpected argument " + p.Positional()[0]);
  std::string error;
  auto chip = Identify(error);
  if (!chip) return cli::Fail(error);
  RawTable t = ReadTable(*chip);
  if (p.Has("json")) {
    std::printf("{\"ok\":%s,\"table\":%s,\"files\":%u,\"problems\":[", t.problems.empty() ? "true" : "false",
                t.present ? "true" : "false", t.fileCount);
    for (size_t i = 0; i < t.problems.size(); ++i) std::printf("%s%s", i ? "," : "", cli::JsonString(t.problems[i]).c_str());
    std::printf("]}\n");
  } else if (!t.present && t.problems.empty()) {
    std::printf("no file table (blank flash): it opens as an empty table\n");
  } else if (t.problems.empty()) {
    std::printf("file table consistent: %u files\n", t.fileCount);
  } else {
    for (const auto& problem : t.problems) std::printf("problem: %s\n", problem.c_str());
    std::printf("%zu problem%s found\n", t.problems.size(), t.problems.size() == 1 ? "" : "s");
  }
  return t.problems.empty() ? 0 : 1;
}

cli::ProgressBar* g_bar = nullptr;
void TD_CALL DefragProgress(float percent, int32_t) {
  if (g_bar) g_bar->Update(percent / 100.0);
}

int Defrag(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {}, {});
  if (!p.ok()) return cli::UsageError("flash defrag", p.error());
  if (!p.Positional().empty()) return cli::UsageError("flash defrag", "unexpected argument " + p.Positional()[0]);
  std::string error;
  if (!Identify(error)) return cli::Fail(error);
  HVC208_FAT_HANDLE h = HVC208_FAT_OpenFAT(0, cli::kFlashKinds, cli::kFlashKindCount, cli::kDataStart, cli::kClusterSize);
  if (!h) return cli::Fail("out of memory");
  FlashInfo info{};
  HVC208_FAT_GetFlashInfo(h, &info);
  FileInfo* head = nullptr;
  const uint32_t listed = HVC208_FAT_GetFileInfo(h, &head);
  size_t files = 0;
  for (FileInfo* n = head; n; n = n->next) ++files;
  HVC208_FAT_FreeFileInfo(h, head);
  if (info.dataAreaSize == 0 || listed != 0) {
    HVC208_FAT_CloseFAT(h);
    return cli::Fail("the file table cannot be read; see 'taledeck flash check'");
  }
  uint32_t r;
  {
    cli::ProgressBar bar("Defragmenting");
    g_bar = &bar;
    r = HVC208_FAT_Defragment(h, DefragProgress, 0);
    g_bar = nullptr;
    bar.Finish();
  }
  HVC208_FAT_CloseFAT(h);
  if (r != 0) return cli::Fail("defragmentation failed: the flash reported an error");
  std::printf("defragmented %zu file%s\n", files, files == 1 ? "" : "s");
  return 0;
}

cli::Registrar create{{"flash create", "[--chip NAME] [--force]", "Create a blank flash image for the emulated player",
                       "Writes an image of the chip's size with every byte 0xFF at the --image path.\n"
                       "Chips: GD25Q64 (default), GD25Q127C, MX25L6405D, MX25L12845E.\n"
                       "An existing image is kept unless --force is given.",
                       Create}};
cli::Registrar info{{"flash info", "[--json]", "Show the chip, the file table and the free space",
                     "Lists the files with their sizes and cluster counts, the table size, the free\n"
                     "clusters and the free whole erase sectors. Reads only.",
                     Info}};
cli::Registrar check{{"flash check", "[--json]", "Check the file table for damage (reads only)",
                      "Reports clusters outside the data area, clusters used twice, chains without\n"
                      "an end, chain offsets that disagree with the directory, and tables too large\n"
                      "to be read back. Exit status 1 when any problem is found.",
                      Check}};
cli::Registrar defrag{{"flash defrag", "", "Repack the files so that each starts on an erase sector",
                       "Reads every file, erases the data area, writes the files back in table order\n"
                       "and writes the table.",
                       Defrag}};

}  // namespace

#endif
