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

#include "cli/args.h"
#include "cli/command.h"
#include "cli/json_writer.h"
#include "cli/safety/deep_check.h"
#include "cli/safety/flash_change.h"
#include "cli/story_slots.h"
#include "cli/table_health.h"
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

// Loops over this table in this file start at index 1, so entry 0 is never matched against a chip
// or offered as a name. The library calls still get the whole table with its full count.
constexpr const FlashKind* kKinds = TaleDeckFlashKinds;
constexpr int32_t kKindCount = TALEDECK_FLASH_KIND_COUNT;

// Two upper-case digits for each of the four bytes, plus the final NUL, fill the nine chars
// exactly. Create compares the result with upper-case literals, so the letter case matters.
std::string Hex8(const uint8_t id[4]) {
  char text[9];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", id[0], id[1], id[2], id[3]);
  return text;
}

// The division is done in floating point and rounded to one decimal: 8388608 bytes give "8.0 MiB",
// while a single 4096-byte piece would show as "0.0 MiB".
std::string Mib(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// The attached chip, identified against the story library's table.
struct Chip {
  std::string id;
  // Points into the kKinds table and is not owned. It is never null in a Chip that Identify
  // returns, so callers use it without a test.
  const FlashKind* kind = nullptr;
};

// Goes from the image to the device, its identification and the chip table, and stops at the first
// step that fails. Each failure sets `error` and returns nullopt. Callers that will write pass
// `change` as true, which CheckImage receives.
std::optional<Chip> Identify(std::string& error, bool change = false) {
  if (const cli::ImageCheck image = cli::CheckImage(change); !image.ok()) {
    error = image.error;
    return std::nullopt;
  }
  // The call wants a buffer, but just its return value is used here.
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
  // All four identification bytes must agree. An unknown chip is refused below, since the callers
  // need its capacity and sector size.
  for (int32_t i = 1; i < kKindCount; ++i)
    if (std::memcmp(kKinds[i].jedecId, id, 4) == 0) chip.kind = &kKinds[i];
  if (!chip.kind) {
    error = "flash chip " + chip.id + " is not one the player uses";
    return std::nullopt;
  }
  return chip;
}

TableInspection Inspect(bool readData) { return cli::InspectPlayerTable(readData); }

// "8M", "16MiB", ...: the capacity in bytes, or 0.
uint32_t ParseSize(const std::string& text) {
  // Tries the six accepted spellings one by one, so the match is exact and case-sensitive: "16MiB"
  // gives 16 << 20 = 16777216, while "8m", "8 M" and an empty text give 0.
  for (uint32_t mib : {8u, 16u})
    for (const char* unit : {"M", "MiB", "MB"})
      if (text == std::to_string(mib) + unit) return mib << 20;
  return 0;
}

int Create(const cli::Options& options, const cli::Args& p) {
  // Zero stands for no --size, because the validator in DeclareCreate turns away texts that
  // ParseSize does not know.
  const uint32_t size = ParseSize(p.Value("size").value_or(""));
  // A size alone takes the chip that the emulated player reports by default.
  const std::string name = p.Value("chip").value_or(size == (16u << 20) ? "GD25Q127C" : "GD25Q64");
  const FlashKind* kind = nullptr;
  for (int32_t i = 1; i < kKindCount; ++i)
    if (name == kKinds[i].name) kind = &kKinds[i];
  if (!kind) return cli::UsageError("flash create", "unknown chip " + name);
  // Catches options that contradict each other, such as --chip GD25Q64 with --size 16M. A non-zero
  // size proves that --size was given, so dereferencing its value in the message is valid.
  if (size && size != kind->capacity)
    return cli::UsageError("flash create", "--chip " + name + " is " + Mib(kind->capacity) + ", not --size " +
                                               *p.Value("size"));
  const std::string& path = options.image;
  if (plat::FileExists(path) && !p.Has("force"))
    return cli::Fail(path + " already exists (use --force to replace it with a blank image)");
  // An image that cannot be replaced is kept: the blank one is written
  // beside it and takes its place only once it is whole.
  if (plat::FileExists(path) && plat::IsReadOnly(path))
    return cli::Fail("the image " + path + " is read-only; it is kept as it is");
  std::error_code ec;
  const std::filesystem::path parent = cli::FsPath(path).parent_path();
  // A bare file name has an empty parent, which create_directories would report as an error. A
  // folder that already exists leaves `ec` clear.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) return cli::Fail("cannot create the folder " + cli::PathText(parent) + ": " + ec.message());
  const std::string temp = plat::SiblingTempPath(path);
  // The guard keeps charge of the temporary file through every failure return below and lets go
  // just after the rename has succeeded, when the temporary name no longer exists.
  plat::TempFile guard(temp);
  plat::File f = plat::File::Open(temp, plat::File::Mode::kCreate);
  if (!f) return cli::Fail("cannot create " + path + ": " + plat::LastErrorText());
  // Erased NOR flash reads as 0xFF. The image is written in 64 KiB blocks, 128 of them for 8 MiB;
  // a capacity that is no multiple of 65536 would come out too long, because the last block is
  // written whole.
  std::vector<uint8_t> blank(1 << 16, 0xFF);
  for (uint32_t done = 0; done < kind->capacity; done += static_cast<uint32_t>(blank.size()))
    if (!f.Write(blank.data(), blank.size())) return cli::Fail("cannot write " + path + ": " + plat::LastErrorText());
  // Closing can report a write error that earlier calls did not, so it is checked before the
  // rename lets the new file replace an existing image.
  if (!f.Close()) return cli::Fail("cannot write " + path + ": " + plat::LastErrorText());
  if (!plat::RenameFile(temp, path)) return cli::Fail("cannot replace " + path + ": " + plat::LastErrorText());
  guard.Release();
  const std::string id = Hex8(kind->jedecId);
  // Capacity and identification must match as a pair. For these two chips no FWPORT_JEDEC setting
  // is needed, so JSON gives null and the text output leaves out the hint; other chips get the
  // value to set.
  const bool defaultId = (kind->capacity == (8u << 20) && id == "C84017C8") || (kind->capacity == (16u << 20) && id == "C84018C8");
  if (p.Has("json")) {
    cli::JsonObject j;
    j.Add("image", path).Add("chip", kind->name).Add("jedec", id).Add("capacity", kind->capacity);
    if (defaultId)
      j.AddNull("fwport_jedec");
    else
      j.Add("fwport_jedec", id);
    j.Print();
    return 0;
  }
  cli::Printf("created %s: blank %s flash (%s)\n", path.c_str(), kind->name, Mib(kind->capacity).c_str());
  if (!defaultId) cli::Printf("the player reports it as %s with FWPORT_JEDEC=%s\n", kind->name, id.c_str());
  return 0;
}

// Combines two views of the flash: the library's file list supplies the rows, and the separate
// inspection supplies the cluster, sector and free-space figures. A damaged table ends the command
// before the library opens it.
int Info(const cli::Options& options, const cli::Args& p) {
  std::string error;
  auto chip = Identify(error);
  if (!chip) return cli::Fail(error);
  if (const auto damaged = cli::DamagedTableLine()) return cli::Fail(*damaged);
#if TD_HAVE_TALEDECK
  cli::ReleaseStoryTable();
#endif
  HVC208_FAT_HANDLE h = HVC208_FAT_OpenFAT(0, kKinds, kKindCount, TALEDECK_DATA_START, TALEDECK_CLUSTER_SIZE);
  if (!h) return cli::Fail("out of memory");
  // Zeroed first, so a call that fills nothing in leaves dataAreaSize at 0, which is the sign
  // tested below for a table that did not open.
  FlashInfo info{};
  HVC208_FAT_GetFlashInfo(h, &info);
  FileInfo* head = nullptr;
  const uint32_t listed = HVC208_FAT_GetFileInfo(h, &head);
  const TableInspection table = Inspect(false);
  // Holds copies of the name and sizes, because the library's list is freed before the rows are
  // printed.
  struct Row {
    uint32_t position;
    std::string name;
    uint32_t size, clusters;
    bool empty;
  };
  // Empty entries hold no data; they are listed with --all only.
  const bool all = p.Has("all");
  std::vector<Row> rows;
  // Counts every entry, shown or not, so a row keeps its place in the table: if entry 1 is empty,
  // the default listing shows 0 and 2.
  uint32_t position = 0;
  for (FileInfo* n = head; n; n = n->next, ++position) {
    const std::string name = cli::Utf8(plat::WideFromPtr(n->name));
    const bool empty = cli::IsEmptyEntry(name, n->size);
    if (all || !empty) rows.push_back({position, name, n->size, n->size / TALEDECK_CLUSTER_SIZE, empty});
  }
  // List and handle are released before the two failure tests, so those returns have nothing left
  // to clean up. `info` and `listed` are plain values that outlive the handle.
  HVC208_FAT_FreeFileInfo(h, head);
  HVC208_FAT_CloseFAT(h);
  if (info.dataAreaSize == 0) return cli::Fail("the file table cannot be opened on this flash");
  if (listed != 0) return cli::Fail("the file table cannot be read; see 'taledeck flash check'");
  // Empty rows are left out of the sum, so --all lengthens the listing without changing the number
  // of files reported.
  std::size_t files = 0;
  for (const Row& r : rows) files += r.empty ? 0 : 1;

  const uint32_t freeClusters = table.FreeClusters();
  const uint32_t freeSectors = table.FreeSectors();
  if (p.Has("json")) {
    cli::JsonObject j;
    j.Add("image", options.image).Add("chip", chip->kind->name).Add("jedec", chip->id);
    j.Add("capacity", chip->kind->capacity).Add("sector_size", chip->kind->sectorSize);
    j.Add("data_start", TALEDECK_DATA_START).Add("cluster_size", info.clusterSize).Add("clusters", table.clusterCount);
    j.Add("sectors", table.sectorCount).Add("table", table.present).Add("table_bytes", table.tableBytes);
    std::vector<cli::JsonObject> list;
    for (const Row& r : rows)
      list.push_back(cli::JsonObject()
                         .Add("position", r.position)
                         .Add("title", r.name)
                         .Add("size", r.size)
                         .Add("clusters", r.clusters)
                         .Add("empty", r.empty));
    j.AddArray("files", list).Add("free_clusters", freeClusters).Add("free_sectors", freeSectors);
    // Widened before the multiplication, so that the product is formed in 64 bits.
    j.Add("free_bytes", static_cast<uint64_t>(freeClusters) * TALEDECK_CLUSTER_SIZE);
    j.Print();
    return 0;
  }
  cli::Printf("image      %s\n", options.image.c_str());
  cli::Printf("chip       %s (%s), %s, %u-byte erase sectors\n", chip->kind->name, chip->id.c_str(),
              Mib(chip->kind->capacity).c_str(), chip->kind->sectorSize);
  cli::Printf("data area  from 0x%X: %u clusters of %u bytes in %u sectors\n", TALEDECK_DATA_START, table.clusterCount,
              info.clusterSize, table.sectorCount);
  if (table.present)
    cli::Printf("table      %llu bytes (%llu used)\n", static_cast<unsigned long long>(table.tableBytes),
                static_cast<unsigned long long>(table.imageBytes));
  else
    cli::Printf("table      none yet (blank flash)\n");
  cli::Printf("files      %zu\n", files);
  if (!rows.empty()) {
    cli::Printf("  %3s  %-14s %10s %9s\n", "#", "name", "bytes", "clusters");
    for (const Row& r : rows) cli::Printf("  %3u  %-14s %10u %9u\n", r.position, r.name.c_str(), r.size, r.clusters);
  }
  cli::Printf("free       %u clusters (%s), %u whole sectors\n", freeClusters,
              Mib(uint64_t{freeClusters} * TALEDECK_CLUSTER_SIZE).c_str(), freeSectors);
  // Problems found at this point are a warning in the text output and do not alter the exit
  // status, which stays 0; Check is the command that turns them into a status of 1.
  if (!table.problems.empty())
    cli::Printf("warning    the table has %zu problem%s; see 'taledeck flash check'\n", table.problems.size(),
                table.problems.size() == 1 ? "" : "s");
  return 0;
}

// Gathers findings from the table inspection, the saved state and, with --deep, the story
// checksums into one list. The text, the JSON "ok" field and the exit status all follow from
// whether that list is empty.
int Check(const cli::Options&, const cli::Args& p) {
  std::string error;
  auto chip = Identify(error);
  if (!chip) return cli::Fail(error);
  const TableInspection t = Inspect(true);
  std::vector<std::string> problems = cli::DescribeProblems(t);
  // What the host saved before its last change tells losses the table
  // cannot show, and whether recovery can mend them.
  const cli::safety::SavedStateCheck saved = cli::safety::CheckSavedState();
  if (!saved.problem.empty()) problems.push_back(saved.problem);
  // Stays default-constructed without --deep; its counts are printed only under the same option.
  cli::safety::DeepCheck deep;
  if (p.Has("deep")) {
    deep = cli::safety::CheckStoryChecksums();
    problems.insert(problems.end(), deep.problems.begin(), deep.problems.end());
  }
  // Needs both a problem and a saved state that can mend it, so a consistent table never suggests
  // recovery.
  const bool recoverable = !problems.empty() && saved.recoverable;
  if (p.Has("json")) {
    std::string list = "[";
    // Builds the array text by hand, with a separator before each item but the first: two problems
    // give ["a", "b"], and none give [].
    for (size_t i = 0; i < problems.size(); ++i) list += (i ? ", " : "") + cli::JsonString(problems[i]);
    cli::JsonObject j;
    j.Add("ok", problems.empty()).Add("table", t.present).Add("files", t.fileCount).Add("recoverable", recoverable);
    if (p.Has("deep")) j.Add("checked", deep.checked).Add("unrecorded", deep.unrecorded);
    j.AddRaw("problems", list + "]").Print();
  } else if (!t.present && problems.empty()) {
    // A blank flash counts as healthy and exits with 0. A missing table that comes with problems
    // falls through to the last branch and is reported as damage.
    cli::Printf("no file table (blank flash): it opens as an empty table\n");
  } else if (problems.empty()) {
    cli::Printf("file table consistent: %u files\n", t.fileCount);
  } else {
    for (const auto& problem : problems) cli::Printf("problem: %s\n", problem.c_str());
    cli::Printf("%zu problem%s found\n", problems.size(), problems.size() == 1 ? "" : "s");
    if (recoverable) cli::Printf("'taledeck flash recover' may bring the stories back\n");
  }
  if (p.Has("deep") && !p.Has("json"))
    cli::Printf("deep check: %zu stor%s compared with the checksums recorded when the host wrote them, %zu without "
                "a record\n",
                deep.checked, deep.checked == 1 ? "y" : "ies", deep.unrecorded);
  // Applies to JSON output too, so scripts can rely on the status without parsing the text.
  return problems.empty() ? 0 : 1;
}

// The progress callback is given numbers but no pointer to the bar, so the bar is reached through
// this global. It is null except while Defrag runs the library call.
cli::ProgressBar* g_bar = nullptr;
// The library counts from 0 to 100 and the bar takes a fraction: 50 becomes 0.5.
void TD_CALL DefragProgress(float percent, int32_t) {
  if (g_bar) g_bar->Update(percent / 100.0);
}

// The table is opened and read in full before FlashChange::Begin, the change is begun before the
// library moves anything, and End is called whether or not the library succeeded.
int Defrag(const cli::Options&, const cli::Args& p) {
  std::string error;
  if (!Identify(error, true)) return cli::Fail(error);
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
  // Counts every entry, empty ones included, so this number can be higher than the one 'flash
  // info' shows as files.
  for (FileInfo* n = head; n; n = n->next) ++files;
  HVC208_FAT_FreeFileInfo(h, head);
  // An unreadable list must stop the command here: defragmentation erases the data area and writes
  // back just the files it could read.
  if (info.dataAreaSize == 0 || listed != 0) {
    HVC208_FAT_CloseFAT(h);
    return cli::Fail("the file table cannot be read; see 'taledeck flash check'");
  }
  cli::safety::ChangePlan plan;
  plan.command = "flash defrag";
  plan.relocates = true;
  auto change = cli::safety::FlashChange::Begin(plan, error);
  // A change that cannot begin leaves the flash as it was; the handle is still open on this path
  // and has to be closed before returning.
  if (!change) {
    HVC208_FAT_CloseFAT(h);
    return cli::Fail(error);
  }
  // Declared outside the block because the result is needed after the progress bar has gone out of
  // scope.
  uint32_t r;
  {
    cli::ProgressBar bar("Defragmenting");
    g_bar = &bar;
    r = HVC208_FAT_Defragment(h, DefragProgress, 0);
    // Cleared while the bar still exists, so the global never points to a destroyed object.
    g_bar = nullptr;
    bar.Finish();
  }
  HVC208_FAT_CloseFAT(h);
  // Set before End and also after a failed run, so the summary names what was attempted: "flash
  // defrag of 1 file".
  change->SetSummary("flash defrag of " + std::to_string(files) + " file" + (files == 1 ? "" : "s"));
  const cli::safety::ChangeOutcome outcome = change->End();
  // The result comes first, also when Ctrl-C was held during the change.
  int status = 0;
  if (r != 0)
    status = cli::Fail("defragmentation failed: the flash reported an error");
  else if (p.Has("json"))
    cli::JsonObject().Add("files", files).Print();
  else
    cli::Printf("defragmented %zu file%s\n", files, files == 1 ? "" : "s");
  if (!outcome.note.empty()) cli::Warn(outcome.note);
  // An interruption takes precedence over the result, so the status is the interrupted one even
  // when the files were repacked and reported above.
  return change->Interrupted() ? plat::kInterruptedStatus : status;
}

// Serves as both the accepted values of --chip and the list in its help text, so a chip added to
// the library's table appears in both.
std::vector<std::string> ChipNames() {
  std::vector<std::string> names;
  for (int32_t i = 1; i < kKindCount; ++i) names.emplace_back(kKinds[i].name);
  return names;
}

void DeclareCreate(CLI::App& app) {
  const std::vector<std::string> chips = ChipNames();
  std::string listed;
  // Joins the names with commas and marks the default. The literal has to stay equal to the
  // fallback name in Create, or the help would announce a different chip from the one used.
  for (const auto& c : chips) listed += (listed.empty() ? "" : ", ") + c + (c == "GD25Q64" ? " (default)" : "");
  cli::Valued(app, "--chip", "NAME", "the chip: " + listed)->check(cli::OneOf(chips));
  cli::Valued(app, "--size", "8M|16M",
              "8M (GD25Q64) or 16M (GD25Q127C), also written 8MiB or 16MiB, instead of --chip")
      ->check(CLI::Validator(
          [](std::string& text) {
            // An empty string tells CLI11 that the value is accepted, and other text is the error
            // shown. ParseSize serves here and in Create, so the two agree on the spellings.
            return ParseSize(text) ? std::string() : "must be 8M or 16M (also 8MiB, 16MiB), not " + text;
          },
          ""));
  cli::Flag(app, "--force", "replace an existing image with a blank one");
  cli::JsonFlag(app);
}

// Marked kChange because it writes the image file, although unlike the other commands here it does
// not call Identify: there may be no image yet.
cli::Registrar create{{"flash create", "Create a blank flash image for the emulated player",
                       "Writes an image of the chip's size with every byte 0xFF at the --image path. "
                       "An existing image is kept unless --force is given.",
                       DeclareCreate, Create, cli::Access::kChange}};
cli::Registrar info{{"flash info", "Show the chip, the file table and the free space",
                     "Lists the files with their sizes and cluster counts, the table size, the free\n"
                     "clusters and the free whole erase sectors. Reads only; a damaged table is reported\n"
                     "as 'taledeck flash check' does.",
                     [](CLI::App& app) {
                       cli::Flag(app, "--all", "list the empty entries (no data) too");
                       cli::JsonFlag(app);
                     },
                     Info, cli::Access::kRead}};
// kRead agrees with Identify being called without its `change` argument; --deep adds reading but
// no writing.
cli::Registrar check{{"flash check", "Check the file table for damage (reads only)",
                      "Reports clusters outside the data area, clusters used twice, chains without\n"
                      "an end, chain offsets that disagree with the directory, tables too large to\n"
                      "be read back, a table region of foreign data, data under a blank or\n"
                      "unreadable table, files whose data is erased, and stories that a change which\n"
                      "did not end cleanly left different (then 'taledeck flash recover' may bring\n"
                      "them back). Exit status 1 when any problem is found.",
                      [](CLI::App& app) {
                        cli::Flag(app, "--deep", "also compare every story with the checksum recorded when the host wrote it");
                        cli::JsonFlag(app);
                      },
                      Check, cli::Access::kRead}};
// kChange goes with the `true` that Defrag passes to Identify; the two have to be kept in step.
cli::Registrar defrag{{"flash defrag", "Repack the files so that each starts on an erase sector",
                       "Reads every file, erases the data area, writes the files back in table order\n"
                       "and writes the table.",
                       [](CLI::App& app) { cli::JsonFlag(app); }, Defrag, cli::Access::kChange}};

}  // namespace

#endif
