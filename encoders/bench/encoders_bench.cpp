// Encoding speed of both encoders on ten seconds of speech-like audio,
// reported as seconds of audio per second of work.
#include <benchmark/benchmark.h>

#include <string>

#include "brisk/halvicodec_brisk.h"
#include "quarnenc/hvxquarnenc.h"
#include "testkit/test_audio.h"

namespace {

constexpr double kSeconds = 10.0;

// For two channels the same signal goes to both sides.
std::string Source(const testkit::TempDir& dir, int rate, int channels) {
  const auto a = testkit::SpeechLike(rate, kSeconds);
  const std::string path = dir.File("in.wav");
  testkit::WriteWav(path, channels == 1 ? testkit::Interleave(rate, {a}) : testkit::Interleave(rate, {a, a}));
  return path;
}

void BM_QuarnEncode(benchmark::State& state) {
  testkit::TempDir dir;
  // The input is written before the loop, so making it is not timed. range(0) to range(2) are the
  // three numbers of each Args list.
  const std::string in = Source(dir, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string out = dir.File("out.mrc");
  for (auto _ : state)
    if (HvxQuarnEncode(in.c_str(), out.c_str(), static_cast<int>(state.range(2)), HVXQUARNENC_FORM_QUARN) != 0)
      state.SkipWithError("encode failed");
  // The rate multiplies the value by the iterations and divides by the measured time: 20 runs in 2
  // s give 10 * 20 / 2 = 100.
  state.counters["audio_s_per_s"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
// Rate, channels, kbit/s; 11025 Hz goes through the resampler.
BENCHMARK(BM_QuarnEncode)->Args({16000, 1, 64})->Args({44100, 2, 192})->Args({11025, 1, 32})->Unit(benchmark::kMillisecond);

void BM_BriskEncode(benchmark::State& state) {
  testkit::TempDir dir;
  const std::string in = Source(dir, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string out = dir.File("out.wav");
  // A result of 0 is the failure here, whereas HvxQuarnEncode above returns 0 on success.
  for (auto _ : state)
    if (HalviWAVEncoder(in.c_str(), out.c_str(), 5, 0) == 0) state.SkipWithError("encode failed");
  state.counters["audio_s_per_s"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
// Two arguments each, rate and channels; this encoder is given no bit rate.
BENCHMARK(BM_BriskEncode)->Args({16000, 1})->Args({44100, 2})->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs the benchmarks registered above.
BENCHMARK_MAIN();
