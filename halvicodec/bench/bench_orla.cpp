// Encoder and decoder time for ten minutes of 16000 Hz speech-like audio at
// 24 kbit/s with silence compression on.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "halvicodec.h"
#include "platform/wav.h"

namespace {

constexpr int kRate = 16000;
constexpr int kSeconds = 600;

// Voiced "syllables" (a few harmonics of a gliding pitch under an envelope)
// in phrases of two to five seconds, separated by pauses of near silence.
std::vector<std::int16_t> SpeechLike() {
  // With the same standard library, the fixed seed gives the same signal on every run, so times
  // and byte counts can be compared between runs.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::int16_t> s(static_cast<std::size_t>(kRate) * kSeconds);
  std::size_t i = 0;
  double phase = 0.0;
  while (i < s.size()) {
    const std::size_t phrase = static_cast<std::size_t>((2.0 + 3.0 * u(rng)) * kRate);
    for (std::size_t k = 0; k < phrase && i < s.size(); ++k, ++i) {
      const double t = static_cast<double>(k) / kRate;
      const double f0 = 120.0 + 40.0 * std::sin(2.0 * M_PI * 0.7 * t);
      // The phase is summed sample by sample and kept across phrases. Computing it from f0 * t
      // would make the waveform jump as the pitch glides.
      phase += 2.0 * M_PI * f0 / kRate;
      // Four syllables a second, 4000 samples each. The squared sine is zero at both ends, so they
      // join without clicks.
      const double syllable = std::pow(std::sin(M_PI * std::fmod(t * 4.0, 1.0)), 2.0);
      double v = 0.0;
      for (int h = 1; h <= 8; ++h) v += std::sin(h * phase) / h;
      // Cannot overflow 16 bits: the sum of 1/h up to 8 is below 2.72, so the peak stays under
      // 2.72 * 6000 + 100 = 16420.
      v = v * syllable * 6000.0 + (u(rng) - 0.5) * 200.0;
      s[i] = static_cast<std::int16_t>(std::lround(v));
    }
    const std::size_t pause = static_cast<std::size_t>((0.3 + 0.9 * u(rng)) * kRate);
    for (std::size_t k = 0; k < pause && i < s.size(); ++k, ++i) s[i] = static_cast<std::int16_t>((u(rng) - 0.5) * 20.0);
  }
  return s;
}

struct Files {
  Files() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orla-bench-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable, terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    dir = ::mkdtemp(buf.data());
    wav = dir + "/speech.wav";
    orla = dir + "/speech.orla";
    out = dir + "/decoded.wav";
    const auto samples = SpeechLike();
    std::ofstream f(wav, std::ios::binary);
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    const auto header = plat::wav::CanonicalHeader(plat::wav::PcmFormat::Pcm16(1, kRate), dataSize);
    f.write(reinterpret_cast<const char*>(header->data()), static_cast<std::streamsize>(header->size()));
    f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(dataSize));
    // Closing flushes the stream; the encoder opens the file by path and must find all of it.
    f.close();
    std::int32_t size = 0;
    ORLAencoder(wav.c_str(), orla.c_str(), &size, 34, 1);
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir, wav, orla, out;
};

// Built on first use by whichever benchmark runs first, so either can be run alone. Both call this
// before their timed loop, which keeps the setup out of the figures.
Files& TheFiles() {
  static Files files;
  return files;
}

void BM_ORLAencoder(benchmark::State& state) {
  Files& f = TheFiles();
  // A separate destination leaves the file that the decoder benchmark reads untouched.
  const std::string dst = f.dir + "/bench.orla";
  std::int32_t size = 0;
  for (auto _ : state) {
    if (ORLAencoder(f.wav.c_str(), dst.c_str(), &size, 34, 1) != 1) state.SkipWithError("encoder refused");
  }
  state.counters["orla_bytes"] = size;
  // Seconds of audio handled per second of elapsed time: 10 iterations in 2 s give 6000 / 2 =
  // 3000.
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time is used because the call also reads and writes files, and CPU time would miss the
// waiting.
BENCHMARK(BM_ORLAencoder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ORLAdecoder(benchmark::State& state) {
  Files& f = TheFiles();
  std::int32_t size = 0;
  for (auto _ : state) {
    if (ORLAdecoder(f.orla.c_str(), f.out.c_str(), &size) != 1) state.SkipWithError("decoder refused");
  }
  state.counters["wav_bytes"] = size;
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ORLAdecoder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
