// Mount, SetFileInfo and Sync on a full 16 MiB flash with 977 files, and
// the bytes erased and programmed to add 1 MiB to a half-full 8 MiB flash.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hvc208fat/hvc208fat.h"
#include "platform/system.h"
#include "taledeck/taledeck_layout.h"

namespace {

// A temporary directory that lives as long as the object, so the images and logs written below go
// away with it.
class Folder {
 public:
  Folder() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fatbench-XXXXXX";
    // mkdtemp replaces the six X in pattern itself, so path_ is taken only after it has succeeded.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~Folder() {
    std::error_code ec;
    // The overload with ec reports file system errors there instead of throwing out of the
    // destructor.
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

HVC208_FAT_HANDLE Open() { return HVC208_FAT_OpenFAT(0, TaleDeckFlashKinds, TALEDECK_FLASH_KIND_COUNT, TALEDECK_DATA_START, TALEDECK_CLUSTER_SIZE); }

// A blank image with files of the given cluster counts, data written.
void MakeImage(const std::string& path, uint32_t capacity, const std::vector<uint32_t>& clusters, bool writeData) {
  // Erased flash reads as 0xFF, so this is a chip with no table and no data.
  std::vector<char> blank(capacity, static_cast<char>(0xFF));
  // The temporary stream closes at the end of this statement, so the image is complete on disk
  // before Open.
  std::ofstream(path, std::ios::binary).write(blank.data(), capacity);
  plat::SetEnv("FWPORT_IMAGE", path.c_str());
  plat::SetEnv("FWPORT_JEDEC", nullptr);
  plat::SetEnv("FWPORT_FAULT", nullptr);
  plat::SetEnv("FWPORT_LOG", nullptr);
  HVC208_FAT_HANDLE h = Open();
  // Owns the list nodes, while next links them by raw pointer. Each node is a separate allocation,
  // so the links stay valid when the vector grows.
  std::vector<std::unique_ptr<FileInfo>> nodes;
  for (size_t i = 0; i < clusters.size(); ++i) {
    auto n = std::make_unique<FileInfo>();
    n->size = clusters[i] * 1024;
    // Names repeat after ten files (i = 10 gives "Story 0" again). SetFileInfo does not compare
    // names, so duplicates are accepted.
    std::u16string name = u"Story " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
    std::copy(name.begin(), name.end(), n->name);
    if (!nodes.empty()) nodes.back()->next = n.get();
    nodes.push_back(std::move(n));
  }
  // Fills in n->file for each new node, which WriteFileData needs below. An empty list passes
  // null, which drops every file.
  HVC208_FAT_SetFileInfo(h, nodes.empty() ? nullptr : nodes.front().get());
  if (writeData) {
    // Starts at 1 MiB and grows only for a larger file, so one buffer serves all of them.
    std::vector<uint8_t> data(64 * 1024 * 1024 / 64, 0x5A);
    for (auto& n : nodes) {
      if (data.size() < n->size) data.resize(n->size, 0x5A);
      HVC208_FAT_WriteFileData(h, n->file, data.data(), n->size, nullptr);
    }
  }
  HVC208_FAT_Sync(h);
  HVC208_FAT_CloseFAT(h);
}

// 977 files over all 16128 clusters.
std::vector<uint32_t> FullSixteen() {
  std::vector<uint32_t> c(977, 16);
  // 977 * 16 = 15632, and one more cluster for 496 files makes 16128.
  for (size_t i = 0; i < 496; ++i) c[i] = 17;
  return c;
}

struct FullFlash {
  // Must stay declared before image, whose initializer calls folder.File.
  Folder folder;
  std::string image = folder.File("full16.img");
  FullFlash() { MakeImage(image, 16u << 20, FullSixteen(), false); }
};

FullFlash& Full() {
  // Built once, on the first call, and shared by the benchmarks on the full flash.
  static FullFlash f;
  // Set on every call, because other benchmarks point the variable at their own image.
  plat::SetEnv("FWPORT_IMAGE", f.image.c_str());
  return f;
}

void BM_MountFull16MiB(benchmark::State& state) {
  Full();
  for (auto _ : state) {
    // The timed part covers open, listing, freeing the list and close, not the mount alone.
    HVC208_FAT_HANDLE h = Open();
    FileInfo* head = nullptr;
    HVC208_FAT_GetFileInfo(h, &head);
    benchmark::DoNotOptimize(head);
    HVC208_FAT_FreeFileInfo(h, head);
    HVC208_FAT_CloseFAT(h);
  }
}
BENCHMARK(BM_MountFull16MiB)->Unit(benchmark::kMillisecond);

// Replacing one story of the same size: drop it, add a new one.
void BM_SetFileInfoFull16MiB(benchmark::State& state) {
  Full();
  for (auto _ : state) {
    state.PauseTiming();
    HVC208_FAT_HANDLE h = Open();
    FileInfo* head = nullptr;
    HVC208_FAT_GetFileInfo(h, &head);
    FileInfo* before = head;
    // Stops at node 499, so node 500 is dropped. It lies past the 496 larger files and frees 16
    // clusters, just what the new file needs on a full flash.
    for (int i = 0; i < 499; ++i) before = before->next;
    FileInfo* dropped = before->next;
    FileInfo fresh{};
    fresh.size = dropped->size;
    fresh.name[0] = u'N';
    fresh.next = dropped->next;
    before->next = &fresh;
    state.ResumeTiming();
    uint32_t r = HVC208_FAT_SetFileInfo(h, head);
    state.PauseTiming();
    if (r != 0) state.SkipWithError("SetFileInfo refused");
    // Puts the library's own node back, so that FreeFileInfo never meets fresh, which is on the
    // stack.
    before->next = dropped;
    HVC208_FAT_FreeFileInfo(h, head);
    HVC208_FAT_CloseFAT(h);  // writes the table
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SetFileInfoFull16MiB)->Unit(benchmark::kMillisecond);

void BM_SyncFull16MiB(benchmark::State& state) {
  Full();
  // One handle serves all passes, so this times Sync on a volume that does not change in between.
  HVC208_FAT_HANDLE h = Open();
  for (auto _ : state)
    if (HVC208_FAT_Sync(h) != 0) state.SkipWithError("Sync failed");
  HVC208_FAT_CloseFAT(h);
}
BENCHMARK(BM_SyncFull16MiB)->Unit(benchmark::kMillisecond);

// Bytes that reach the flash when a 1 MiB story is added to a half-full
// 8 MiB flash, against the least possible: the story's whole sectors plus
// the table's sectors.
void BM_AddOneMiBToHalfFull8MiB(benchmark::State& state) {
  Folder folder;
  const std::string image = folder.File("half8.img"), log = folder.File("calls.log");
  std::vector<uint32_t> half(62, 64);  // 3968 of 7936 clusters
  MakeImage(image, 8u << 20, half, true);
  const std::vector<uint8_t> story(1 << 20, 0x33);
  double erased = 0, programmed = 0, least = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Rebuilt for each pass, otherwise the second would start with the first one's story already
    // added.
    MakeImage(image, 8u << 20, half, true);
    std::filesystem::remove(log);
    // Switched on only after MakeImage, which resets FWPORT_LOG, so that preparing the image is
    // not counted.
    plat::SetEnv("FWPORT_LOG", log.c_str());
    state.ResumeTiming();
    HVC208_FAT_HANDLE h = Open();
    FileInfo* head = nullptr;
    HVC208_FAT_GetFileInfo(h, &head);
    FileInfo* last = head;
    while (last->next) last = last->next;
    FileInfo fresh{};
    fresh.size = static_cast<uint32_t>(story.size());
    fresh.name[0] = u'N';
    last->next = &fresh;
    HVC208_FAT_SetFileInfo(h, head);
    HVC208_FAT_WriteFileData(h, fresh.file, story.data(), fresh.size, nullptr);
    HVC208_FAT_Sync(h);
    // Unlinks the stack node before the list goes back to the library.
    last->next = nullptr;
    HVC208_FAT_FreeFileInfo(h, head);
    HVC208_FAT_CloseFAT(h);
    state.PauseTiming();
    plat::SetEnv("FWPORT_LOG", nullptr);
    // Reset in each pass, so the counters report the last pass and not a sum.
    erased = programmed = 0;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      unsigned first = 0, lastAddr = 0, large = 0, blocks = 0;
      if (std::sscanf(line.c_str(), "erase 0x%x 0x%x %u", &first, &lastAddr, &large) == 3) {
        const unsigned unit = large ? 65536 : 4096;
        // Both addresses are inclusive and a partly covered unit counts whole: 0x1000 to 0x2fff
        // with large 0 gives 2 - 1 + 1 = 2 units, 8192 bytes.
        erased += static_cast<double>(lastAddr / unit - first / unit + 1) * unit;
      } else if (std::sscanf(line.c_str(), "write 0x%x %u", &first, &blocks) == 2) {
        programmed += blocks * 512.0;
      }
    }
    // Table length rounded up to whole sectors: 32 + 34 * 63 + 2 * 4992 = 12158 bytes, so 3
    // sectors or 12288 bytes.
    const double tableBytes = 4096.0 * ((32 + 34 * 63 + 2 * (3968 + 1024) - 1) / 4096 + 1);
    least = (1 << 20) + tableBytes;
    state.ResumeTiming();
  }
  state.counters["erased_bytes"] = erased;
  state.counters["programmed_bytes"] = programmed;
  state.counters["least_bytes"] = least;
  // A ratio of 1.0 means no more was erased than the least possible.
  state.counters["erased_vs_least"] = erased / least;
  state.counters["programmed_vs_least"] = programmed / least;
}
BENCHMARK(BM_AddOneMiBToHalfFull8MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
