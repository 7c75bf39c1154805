// AudioConvert on a 10-minute 44100 Hz stereo WAV, beside sox running the
// same chain (rate 16000, one channel, gain 1.1, the ten default bands).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "platform/files.h"
#include "toneshaper/toneshaper.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kSeconds = 600;

// Builds the input on the first call and returns the same path afterwards, so both benchmarks read
// one file and neither times its making. It holds 44100 * 600 frames of 4 bytes, 105840000 bytes
// of samples, and the process id in the name keeps parallel runs apart.
const std::string& InputPath() {
  static const std::string path = [] {
    std::string p = plat::TempFolder() + "toneshaper-bench-" + std::to_string(::getpid()) + ".wav";
    const std::uint32_t frames = kRate * kSeconds, data = frames * 4;
    std::vector<std::uint8_t> bytes(44 + static_cast<std::size_t>(data));
    // Writes the low n bytes of v, lowest first, as WAV fields require: 44100 is 0xAC44 and
    // becomes 44 AC.
    auto put = [&](std::size_t at, std::uint32_t v, int n) {
      for (int i = 0; i < n; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    std::copy_n("RIFF", 4, bytes.begin());
    // The RIFF size leaves out its own 8-byte chunk header, hence 36 and not 44.
    put(4, data + 36, 4);
    std::copy_n("WAVEfmt ", 8, bytes.begin() + 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 2, 2);
    put(24, kRate, 4);
    put(28, kRate * 4, 4);
    put(32, 4, 2);
    put(34, 16, 2);
    std::copy_n("data", 4, bytes.begin() + 36);
    put(40, data, 4);
    // A fixed seed gives the same noise, and so the same input, on every run.
    std::uint32_t seed = 1;
    for (std::uint32_t n = 0; n < frames; ++n) {
      double t = static_cast<double>(n) / kRate;
      double tone = 6000 * std::sin(2 * std::numbers::pi * 220 * t) + 3000 * std::sin(2 * std::numbers::pi * 1800 * t);
      seed = seed * 1664525u + 1013904223u;
      // The top 11 bits give 0 to 2047, so the noise lies between -1024 and 1023. With both tones
      // at their peaks the sum stays within 10024 and fits 16 bits.
      double noise = static_cast<double>(seed >> 21) - 1024.0;
      put(44 + 4 * static_cast<std::size_t>(n), static_cast<std::uint16_t>(static_cast<std::int16_t>(tone + noise)), 2);
      put(46 + 4 * static_cast<std::size_t>(n), static_cast<std::uint16_t>(static_cast<std::int16_t>(tone - noise)), 2);
    }
    plat::WriteWholeFile(p, bytes.data(), bytes.size());
    std::atexit([] { plat::RemoveFile(InputPath()); });
    return p;
  }();
  return path;
}

std::string OutputPath(const char* what) {
  return plat::TempFolder() + "toneshaper-bench-" + std::to_string(::getpid()) + "-" + what + ".wav";
}

void BM_AudioConvert(benchmark::State& state) {
  const std::string in = InputPath(), out = OutputPath("ours");
  // The per-block progress counter would otherwise dominate a terminal.
  std::fflush(stderr);
  // Works on descriptor 2 itself, so output is silenced however the library writes to stderr.
  int saved = ::dup(2), null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 2);
  std::int32_t result = 0;
  for (auto _ : state) result = AudioConvert(in.c_str(), out.c_str(), nullptr);
  // Flushed while descriptor 2 still leads to /dev/null, so nothing held back reaches the terminal
  // after the restore.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(null);
  plat::RemoveFile(out);
  if (result != TONESHAPER_DONE) state.SkipWithError("AudioConvert failed");
  // The rate is audio seconds per second of running: 600 s converted in 0.5 s shows as 1200.
  state.counters["audio_seconds"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AudioConvert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SoxSameChain(benchmark::State& state) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) {
    state.SkipWithError("sox is not installed");
    for (auto _ : state) {
    }
    return;
  }
  const std::string in = InputPath(), out = OutputPath("sox");
  // Each equalizer takes frequency, q and gain from kDefaults, so {160, 3, 8} becomes 160 8q 3. A
  // change to that table has to be repeated here.
  const std::string cmd = "sox -q '" + in + "' '" + out +
                          "' rate 16000 channels 1 vol 1.1"
                          " equalizer 160 8q 3 equalizer 320 6q 2 equalizer 500 6q 1 equalizer 1000 6q 1"
                          " equalizer 1500 6q 0 equalizer 2000 6q 0 equalizer 2500 6q 0 equalizer 3000 6q 0"
                          " equalizer 3500 6q 0 equalizer 4000 8q 0";
  int status = 0;
  for (auto _ : state) status = std::system(cmd.c_str());
  plat::RemoveFile(out);
  if (status != 0) state.SkipWithError("sox failed");
  state.counters["audio_seconds"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
// Wall-clock time is needed because sox runs in a child process, whose work the benchmark's own
// CPU time does not include.
BENCHMARK(BM_SoxSameChain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
