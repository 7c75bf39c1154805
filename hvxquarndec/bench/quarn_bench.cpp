// Decoder throughput on streams of the shared test set (frames per second
// of CPU time), and the synthesis filter bank alone.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "frame_decoder.h"
#include "stream_file.h"
#include "synthesis.h"

namespace {

// Each iteration runs the whole stream from its start, either decoding every frame or only walking
// over them. A missing file ends the benchmark before the timing loop is entered.
void DecodeStream(benchmark::State& state, const std::string& name, bool parseOnly = false) {
  const std::string path = std::string(TD_SHARED_DIR) + "/quarn/" + name;
  quarn::StreamFile file;
  if (!file.Open(path)) {
    state.SkipWithError("missing test stream");
    return;
  }
  quarn::FrameDecoder decoder;
  decoder.reader.file = &file;
  std::int64_t frames = 0;
  for (auto _ : state) {
    // Both resets are needed: the seek rewinds the file, while the decoder keeps its own reading
    // state, which would otherwise still be at the end of the stream.
    file.Seek(0);
    decoder.Reset();
    if (parseOnly) {
      while (decoder.Walk()) ++frames;
    } else {
      while (decoder.Decode() > 0) ++frames;
    }
    benchmark::DoNotOptimize(decoder.frame[0]);
  }
  // A rate counter is divided by the elapsed time, so 1000 frames in half a second show as 2000.
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_DecodeStereo48k384(benchmark::State& s) { DecodeStream(s, "m1_48000_st_384k_crc_tl_speech.mrc"); }
void BM_DecodeStereo48k192(benchmark::State& s) { DecodeStream(s, "m1_48000_st_192k_crc_tl_noise.mrc"); }
void BM_WalkStereo48k192(benchmark::State& s) { DecodeStream(s, "m1_48000_st_192k_crc_tl_noise.mrc", true); }
void BM_DecodeMono22k(benchmark::State& s) { DecodeStream(s, "m2_22050_mono_040k_tl_music.mrc"); }

template <void (*Synthesize)(quarn::SynthesisHistory&, const std::int16_t*, std::int16_t*)>
void BM_Synthesis(benchmark::State& state) {
  quarn::SynthesisHistory history;
  // Cleared once only, so the history carries over from call to call.
  history.Clear();
  std::mt19937 rng(3);
  std::int16_t x[32], out[32];
  // The fixed seed gives both filter versions the same input, from -2000 to 1999.
  for (auto& v : x) v = static_cast<std::int16_t>(rng() % 4000 - 2000);
  for (auto _ : state) {
    Synthesize(history, x, out);
    benchmark::DoNotOptimize(out[0]);
  }
}

BENCHMARK(BM_DecodeStereo48k384);
BENCHMARK(BM_DecodeStereo48k192);
BENCHMARK(BM_WalkStereo48k192);
BENCHMARK(BM_DecodeMono22k);
BENCHMARK(BM_Synthesis<quarn::SynthesizeBlockBase>);
BENCHMARK(BM_Synthesis<quarn::SynthesizeBlockAvx2>);

}  // namespace

BENCHMARK_MAIN();
