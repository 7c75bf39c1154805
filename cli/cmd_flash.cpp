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
#include "cli/json_writer.h"
#include "cli/safety/deep_check.h"
#include "cli/safety/flash_change.h"
#include "cli/util.h"
#if TD_HAVE_TALEDECK
#include "cli/story_table_close.h"
#endif
#include "fwport/fwport.h"
#include "hvc208fat/hvc208fat.h"
#include "hvc208fat/table_inspection.h"
#include "platform/text.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "taledeck/taledeck_layout.h"

namespace {

using hvcfat::TableInspection;
using hvcfat::TableProblem;

constexpr const FlashKind* kKinds = TaleDeckFlashKinds;
constexpr int32_t kKindCount = TALEDECK_FLASH_KIND_COUNT;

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

// The attached chip, identified against the story library's table.
struct Chip {
  std::string id;
  const FlashKind* kind = nullptr;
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
  for (int32_t i = 1; i < kKindCount; ++i)
    if (std::memcmp(kKinds[i].jedecId, id, 4) == 0) chip.kind = &kKinds[i];
  if (!chip.kind) {
    error = "flash chip " + chip.id + " is not one the player uses";
    return std::nullopt;
  }
  return chip;
}

// The table as the file-table library mounts it, with every fault it met.
TableInspection Inspect(bool readData) {
  return hvcfat::InspectTable(hvcfat::PlayerFlash(), kKinds, kKindCount, TALEDECK_DATA_START, TALEDECK_CLUSTER_SIZE,
                              readData);
}

std::string Quoted(const TableInspection& t, uint32_t entry) {
  return "'" + (entry < t.names.size() ? cli::Utf8(t.names[entry]) : std::string()) + "'";
}

std::string Describe(const TableInspection& t, const TableProblem& p) {
  using K = TableProblem::Kind;
  switch (p.kind) {
    case K::kHeaderUnreadable: return "the table header cannot be read";
    case K::kDirectoryTooLong:
      return "file count " + std::to_string(p.value) + ": the directory would pass the chain area";
    case K::kDirectoryUnreadable: return "the directory cannot be read";
    case K::kChainOffset:
      if (p.entry == 0)
        return "entry 0: chain offset " + std::to_string(p.value) + ", expected " + std::to_string(p.expected);
      return "entry " + std::to_string(p.entry) + " (" + Quoted(t, p.entry) + "): chain offset " +
             std::to_string(p.value) + ", expected " + std::to_string(p.expected);
    case K::kChainsUnreadable: return "the cluster chains cannot be read";
    case K::kNoTerminator: return Quoted(t, p.entry) + ": the chain runs past the table's limit (no terminator)";
    case K::kClusterOutside:
      return Quoted(t, p.entry) + ": cluster " + std::to_string(p.value) + " is outside the data area";
    case K::kClusterTwice:
      return "cluster " + std::to_string(p.value) + " is used by " + Quoted(t, p.holder) + " and " + Quoted(t, p.entry);
    case K::kTableTooLong: return "the table ends at " + std::to_string(p.value) + ", past 65535";
    case K::kTableInDataArea: return "the table reaches into the data area";
    case K::kForeignHeader: return "no file table, and the table region is not blank (random or foreign data)";
    case K::kDataWithoutTable:
      return "no readable file table, but the data area holds data: the stories' data may still be on the flash";
    case K::kStoryErased: return Quoted(t, p.entry) + ": every byte of its data is erased";
  }
  return "unknown problem";
}

std::vector<std::string> Problems(const TableInspection& t) {
  std::vector<std::string> out;
  for (const TableProblem& p : t.problems) out.push_back(Describe(t, p));
  return out;
}

int Create(const cli::Options& options, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {"force"}, {"chip"});
  if (!p.ok()) return cli::UsageError("flash create", p.error());
  if (!p.Positional().empty()) return cli::UsageError("flash create", "unexpected argument " + p.Positional()[0]);
  const std::string name = p.Value("chip").value_or("GD25Q64");
  const FlashKind* kind = nullptr;
  std::string known;
  for (int32_t i = 1; i < kKindCount; ++i) {
    known += std::string(known.empty() ? "" : ", ") + kKinds[i].name;
    if (name == kKinds[i].name) kind = &kKinds[i];
  }
  if (!kind) return cli::UsageError("flash create", "unknown chip " + name + " (known: " + known + ")");
  const std::string& path = options.image;
  if (plat::FileExists(path) && !p.Has("force"))
    return cli::Fail(path + " already exists (use --force to replace it with a blank image)");
  // An image that cannot be replaced is kept: the blank one is written
  // beside it and takes its place only once it is whole.
  if (plat::FileExists(path) && plat::IsReadOnly(path))
    return cli::Fail(path + " is read-only; it is kept as it is");
  std::error_code ec;
  const std::filesystem::path parent = cli::FsPath(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  const std::string temp = plat::SiblingTempPath(path);
  plat::RemoveOnFailure guard(temp);
  plat::File f = plat::File::Open(temp, plat::File::Mode::kCreate);
  if (!f) return cli::Fail("cannot create " + path);
  std::vector<uint8_t> blank(1 << 16, 0xFF);
  for (uint32_t done = 0; done < kind->capacity; done += static_cast<uint32_t>(blank.size()))
    if (!f.Write(blank.data(), blank.size())) return cli::Fail("cannot write " + path);
  if (!f.Close()) return cli::Fail("cannot write " + path);
  if (!plat::RenameFile(temp, path)) return cli::Fail("cannot replace " + path);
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
  HVC208_FAT_HANDLE h = HVC208_FAT_OpenFAT(0, kKinds, kKindCount, TALEDECK_DATA_START, TALEDECK_CLUSTER_SIZE);
  if (!h) return cli::Fail("out of memory");
  FlashInfo info{};
  HVC208_FAT_GetFlashInfo(h, &info);
  FileInfo* head = nullptr;
  const uint32_t listed = HVC208_FAT_GetFileInfo(h, &head);
  const TableInspection table = Inspect(false);
  struct Row {
    std::string name;
    uint32_t size, clusters;
  };
  std::vector<Row> rows;
  for (FileInfo* n = head; n; n = n->next) rows.push_back({cli::Utf8(plat::WideFromPtr(n->name)), n->size, n->size / TALEDECK_CLUSTER_SIZE});
  HVC208_FAT_FreeFileInfo(h, head);
  HVC208_FAT_CloseFAT(h);
  if (info.dataAreaSize == 0) return cli::Fail("the file table cannot be opened on this flash");
  if (listed != 0) return cli::Fail("the file table cannot be read; see 'taledeck flash check'");

  const uint32_t freeClusters = table.FreeClusters();
  const uint32_t freeSectors = table.FreeSectors();
  if (p.Has("json")) {
    cli::JsonObject j;
    j.Add("image", options.image).Add("chip", chip->kind->name).Add("jedec", chip->id);
    j.Add("capacity", chip->kind->capacity).Add("sector_size", chip->kind->sectorSize);
    j.Add("data_start", TALEDECK_DATA_START).Add("cluster_size", info.clusterSize).Add("clusters", table.clusterCount);
    j.Add("sectors", table.sectorCount).Add("table", table.present).Add("table_bytes", table.tableBytes);
    std::vector<cli::JsonObject> files;
    for (const Row& r : rows) files.push_back(cli::JsonObject().Add("name", r.name).Add("size", r.size).Add("clusters", r.clusters));
    j.AddArray("files", files).Add("free_clusters", freeClusters).Add("free_sectors", freeSectors);
    j.Add("free_bytes", static_cast<uint64_t>(freeClusters) * TALEDECK_CLUSTER_SIZE);
    j.Print();
    return 0;
  }
  std::printf("image      %s\n", options.image.c_str());
  std::printf("chip       %s (%s), %s, %u-byte erase sectors\n", chip->kind->name, chip->id.c_str(),
              Mib(chip->kind->capacity).c_str(), chip->kind->sectorSize);
  std::printf("data area  from 0x%X: %u clusters of %u bytes in %u sectors\n", TALEDECK_DATA_START, table.clusterCount,
              info.clusterSize, table.sectorCount);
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
              Mib(uint64_t{freeClusters} * TALEDECK_CLUSTER_SIZE).c_str(), freeSectors);
  if (!table.problems.empty())
    std::printf("warning    the table has %zu problem%s; see 'taledeck flash check'\n", table.problems.size(),
                table.problems.size() == 1 ? "" : "s");
  return 0;
}

int Check(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {"json", "deep"}, {});
  if (!p.ok()) return cli::UsageError("flash check", p.error());
  if (!p.Positional().empty()) return cli::UsageError("flash check", "unexpected argument " + p.Positional()[0]);
  std::string error;
  auto chip = Identify(error);
  if (!chip) return cli::Fail(error);
  const TableInspection t = Inspect(true);
  std::vector<std::string> problems = Problems(t);
  // What the host saved before its last change tells losses the table
  // cannot show, and whether recovery can mend them.
  const cli::safety::SavedStateCheck saved = cli::safety::CheckSavedState();
  if (!saved.problem.empty()) problems.push_back(saved.problem);
  cli::safety::DeepCheck deep;
  if (p.Has("deep")) {
    deep = cli::safety::CheckStoryChecksums();
    problems.insert(problems.end(), deep.problems.begin(), deep.problems.end());
  }
  const bool recoverable = !problems.empty() && saved.recoverable;
  if (p.Has("json")) {
    std::string list = "[";
    for (size_t i = 0; i < problems.size(); ++i) list += (i ? ", " : "") + cli::JsonString(problems[i]);
    cli::JsonObject j;
    j.Add("ok", problems.empty()).Add("table", t.present).Add("files", t.fileCount).Add("recoverable", recoverable);
    if (p.Has("deep")) j.Add("checked", deep.checked).Add("unrecorded", deep.unrecorded);
    j.AddRaw("problems", list + "]").Print();
  } else if (!t.present && problems.empty()) {
    std::printf("no file table (blank flash): it opens as an empty table\n");
  } else if (problems.empty()) {
    std::printf("file table consistent: %u files\n", t.fileCount);
  } else {
    for (const auto& problem : problems) std::printf("problem: %s\n", problem.c_str());
    std::printf("%zu problem%s found\n", problems.size(), problems.size() == 1 ? "" : "s");
    if (recoverable) std::printf("'taledeck flash recover' may bring the stories back\n");
  }
  if (p.Has("deep") && !p.Has("json"))
    std::printf("deep check: %zu stor%s compared with the checksums recorded when the host wrote them, %zu without "
                "a record\n",
                deep.checked, deep.checked == 1 ? "y" : "ies", deep.unrecorded);
  return problems.empty() ? 0 : 1;
}

cli::ProgressBar* g_bar = nullptr;
void TD_CALL DefragProgress(float percent, int32_t) {
  if (g_bar) g_bar->Update(percent / 100.0);
}

int Defrag(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {"json"}, {});
  if (!p.ok()) return cli::UsageError("flash defrag", p.error());
  if (!p.Positional().empty()) return cli::UsageError("flash defrag", "unexpected argument " + p.Positional()[0]);
  std::string error;
  if (!Identify(error)) return cli::Fail(error);
#if TD_HAVE_TALEDECK
  cli::ReleaseStoryTable();
#endif
  HVC208_FAT_HANDLE h = HVC208_FAT_OpenFAT(0, kKinds, kKindCount, TALEDECK_DATA_START, TALEDECK_CLUSTER_SIZE);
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
  cli::safety::ChangePlan plan;
  plan.command = "flash defrag";
  plan.relocates = true;
  auto change = cli::safety::FlashChange::Begin(plan, error);
  if (!change) {
    HVC208_FAT_CloseFAT(h);
    return cli::Fail(error);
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
  change->SetSummary("flash defrag of " + std::to_string(files) + " file" + (files == 1 ? "" : "s"));
  const cli::safety::ChangeOutcome outcome = change->End();
  if (!outcome.note.empty()) cli::Warn(outcome.note);
  if (change->Interrupted()) return plat::kInterruptedStatus;
  if (r != 0) return cli::Fail("defragmentation failed: the flash reported an error");
  if (p.Has("json"))
    cli::JsonObject().Add("files", files).Print();
  else
    std::printf("defragmented %zu file%s\n", files, files == 1 ? "" : "s");
  return 0;
}

cli::Registrar create{{"flash create", "[--chip NAME] [--force]", "Create a blank flash image for the emulated player",
                       "Writes an image of the chip's size with every byte 0xFF at the --image path.\n"
                       "Chips: GD25Q64 (default), GD25Q127C, MX25L6405D, MX25L12845E.\n"
                       "An existing image is kept unless --force is given.",
                       Create, cli::Access::kChange}};
cli::Registrar info{{"flash info", "[--json]", "Show the chip, the file table and the free space",
                     "Lists the files with their sizes and cluster counts, the table size, the free\n"
                     "clusters and the free whole erase sectors. Reads only.",
                     Info, cli::Access::kRead}};
cli::Registrar check{{"flash check", "[--deep] [--json]", "Check the file table for damage (reads only)",
                      "Reports clusters outside the data area, clusters used twice, chains without\n"
                      "an end, chain offsets that disagree with the directory, tables too large to\n"
                      "be read back, a table region of foreign data, data under a blank or\n"
                      "unreadable table, files whose data is erased, and stories that a change which\n"
                      "did not end cleanly left different (then 'taledeck flash recover' may bring\n"
                      "them back). --deep also compares every story with the checksum recorded when\n"
                      "the host wrote it. Exit status 1 when any problem is found.",
                      Check, cli::Access::kRead}};
cli::Registrar defrag{{"flash defrag", "[--json]", "Repack the files so that each starts on an erase sector",
                       "Reads every file, erases the data area, writes the files back in table order\n"
                       "and writes the table.",
                       Defrag, cli::Access::kChange}};

}  // namespace

#endif
