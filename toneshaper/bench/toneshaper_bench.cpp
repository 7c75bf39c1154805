// AudioConvert on a 10-minute 44100 Hz stereo WAV, beside sox running the
// same chain (rate 16000, one channel, gain 1.1, the ten default bands).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/files.h"
#include "platform/wav.h"
#include "toneshaper/toneshaper.h"

namespace {

// Measures how fast AudioConvert works through a long synthetic stereo WAV, and how fast sox does
// the same job. Both benchmarks read one input file, made on the first InputPath call, and each
// removes its own output after the timed loop. The paths are fetched before timing starts, so
// generating the input is not counted.
constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kSeconds = 600;

const std::string& InputPath() {
  static const std::string path = [] {
    std::string p = plat::TempFolder() + "toneshaper-bench-" + std::to_string(::getpid()) + ".wav";
    // 44100 * 600 is 26460000 frames; at 4 bytes each that is 105840000 bytes, well inside 32
    // bits.
    const std::uint32_t frames = kRate * kSeconds, data = frames * 4;
    std::vector<std::uint8_t> bytes(44 + static_cast<std::size_t>(data));
    const auto header = plat::wav::CanonicalHeader(plat::wav::PcmFormat::Pcm16(2, kRate), data);
    std::copy(header->begin(), header->end(), bytes.begin());
    std::uint32_t seed = 1;
    for (std::uint32_t n = 0; n < frames; ++n) {
      double t = static_cast<double>(n) / kRate;
      double tone = 6000 * std::sin(2 * std::numbers::pi * 220 * t) + 3000 * std::sin(2 * std::numbers::pi * 1800 * t);
      seed = seed * 1664525u + 1013904223u;
      // The top 11 bits give 0..2047, so noise is -1024..1023. With the tones peaking below 9000,
      // the sum stays within about 10024, which the 16-bit cast can hold.
      double noise = static_cast<double>(seed >> 21) - 1024.0;
      plat::StoreLe16(&bytes[44 + 4 * static_cast<std::size_t>(n)], static_cast<std::uint16_t>(static_cast<std::int16_t>(tone + noise)));
      plat::StoreLe16(&bytes[46 + 4 * static_cast<std::size_t>(n)], static_cast<std::uint16_t>(static_cast<std::int16_t>(tone - noise)));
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
  int saved = ::dup(2), null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 2);
  std::int32_t result = 0;
  for (auto _ : state) result = AudioConvert(in.c_str(), out.c_str(), nullptr);
  // Flushed while descriptor 2 still leads to /dev/null, so nothing buffered reaches the terminal
  // after the restore.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(null);
  plat::RemoveFile(out);
  if (result != TONESHAPER_DONE) state.SkipWithError("AudioConvert failed");
  // The value is multiplied by the iterations and divided by the elapsed time: three runs in 6 s
  // show 600 * 3 / 6 = 300 audio seconds per second.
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
  // Each equalizer takes frequency, Q and gain in dB, so these numbers must follow kDefaults and
  // kOutputGain for the comparison to hold.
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
// Wall time is needed here: sox works in a child process, which the benchmark's own CPU time does
// not include.
BENCHMARK(BM_SoxSameChain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
