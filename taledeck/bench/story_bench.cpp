// Replacement and listing on the emulated player.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "taledeck/taledeck.h"
#include "platform/system.h"

namespace fs = std::filesystem;

namespace {

// Gives a benchmark its own image file, 8 MiB of 0xFF bytes, in a temporary folder named after the
// process. That folder is also the current directory, so relative file names land there.
struct Player {
  fs::path dir, old;
  Player() {
    dir = fs::temp_directory_path() / ("td_story_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    old = fs::current_path();
    fs::current_path(dir);
    std::ofstream(dir / "player.img", std::ios::binary) << std::string(8u << 20, '\xFF');
    plat::SetEnv("FWPORT_IMAGE", (dir / "player.img").c_str());
  }
  // The order matters: the variable is unset before open_fat closes the handle, and the old
  // directory is restored before the folder is removed.
  ~Player() {
    plat::SetEnv("FWPORT_IMAGE", nullptr);
    uint32_t t, u;
    FileInfo* f;
    open_fat(&t, &u, &f);  // closes the table
    fs::current_path(old);
    fs::remove_all(dir);
  }
};

// The library fills both buffers to TALEDECK_STATUS_CHARS units, so neither may be smaller.
bool Replace(uint32_t slot, const std::string& path) {
  std::vector<TDWCHAR> m(TALEDECK_STATUS_CHARS), s(TALEDECK_STATUS_CHARS);
  return replace_story(slot, plat::Utf8ToWide(path).c_str(), m.data(), s.data()) != 0;
}

void Fill(int stories) {
  std::ofstream("s.bin", std::ios::binary) << std::string(1024, 's');
  for (int i = 0; i < stories; ++i) Replace(64, "s.bin");
}

// Set-up stays outside the timed loop; the arguments are source sizes, 65536 and 1048576 bytes.
void BM_ReplaceStory(benchmark::State& state) {
  Player p;
  Fill(31);
  std::ofstream("story.bin", std::ios::binary) << std::string(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state)
    if (!Replace(1, "story.bin")) state.SkipWithError("replace failed");
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReplaceStory)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The time includes releasing the previous listing and closing the table, which open_fat does
// first.
void BM_OpenFatFullTable(benchmark::State& state) {
  Player p;
  Fill(94);
  uint32_t total, used;
  FileInfo* first;
  for (auto _ : state) benchmark::DoNotOptimize(open_fat(&total, &used, &first));
}
BENCHMARK(BM_OpenFatFullTable)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
