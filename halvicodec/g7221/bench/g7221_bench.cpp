// Encode and decode speed of the frame codec per mode, in frames per second
// and as a real-time factor (seconds of audio per second of one core).
#include <benchmark/benchmark.h>

#include "bench_input.h"

namespace g7221::bench {
namespace {

// Times the encoder and the decoder separately, each iteration being one pass over the same 250
// frames. Input is prepared before the timed loop: PCM for encoding, an already encoded stream for
// decoding. Codec state is reset at the start of each pass, so passes repeat the same work, and
// the frames counted across passes become the reported rates.
constexpr int kFrames = 250;  // five seconds of audio
constexpr double kFrameSeconds = 0.02;

const BenchMode kModes[] = {{320, 14, 480}, {640, 28, 640}};

// kIsRate divides a counter by the elapsed time. Frames times 0.02 is seconds of audio, so 5000
// frames in one second report a realtime_x of 100.
void SetCounters(benchmark::State& state, std::int64_t frames) {
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(frames) * kFrameSeconds, benchmark::Counter::kIsRate);
}

void BM_Encode(benchmark::State& state) {
  const BenchMode& m = kModes[state.range(0)];
  const auto pcm = LoadSpeech(m.length, kFrames);
  EncoderState enc;
  std::int16_t coefs[kMaxFrameLength];
  std::uint16_t words[kMaxBitsPerFrame / 16];
  std::int64_t frames = 0;
  for (auto _ : state) {
    ResetEncoder(enc, m.length);
    for (int f = 0; f < kFrames; ++f) {
      const std::int16_t shift = AnalyzeFrame(&pcm[static_cast<std::size_t>(f * m.length)], enc, coefs);
      EncodeFrame(m.bitsPerFrame, m.regions, coefs, shift, words);
      // Marks the output as used, so the compiler cannot drop the encoding as dead work.
      benchmark::DoNotOptimize(words);
    }
    frames += kFrames;
  }
  SetCounters(state, frames);
  state.SetLabel(std::to_string(m.length) + "-sample frames, " + std::to_string(m.bitsPerFrame) + " bits");
}

void BM_Decode(benchmark::State& state) {
  const BenchMode& m = kModes[state.range(0)];
  // Kept in a named local because BufferBits stores a pointer into it.
  const auto stream = EncodeAll(m, LoadSpeech(m.length, kFrames));
  DecoderState dec;
  std::int16_t coefs[kMaxFrameLength];
  std::int16_t out[kMaxFrameLength];
  BufferBits bits(stream);
  std::int64_t frames = 0;
  for (auto _ : state) {
    ResetDecoder(dec, m.length);
    // Goes together with the decoder reset; without it, the second pass would decode only the
    // zeros returned past the end.
    bits.Rewind();
    for (int f = 0; f < kFrames; ++f) {
      const std::int16_t shift = DecodeFrame(bits, m.bitsPerFrame, m.regions, dec, coefs);
      SynthesizeFrame(coefs, shift, dec, out);
      benchmark::DoNotOptimize(out);
    }
    frames += kFrames;
  }
  SetCounters(state, frames);
  state.SetLabel(std::to_string(m.length) + "-sample frames, " + std::to_string(m.bitsPerFrame) + " bits");
}

// The arguments are indices into kModes.
BENCHMARK(BM_Encode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace g7221::bench

BENCHMARK_MAIN();
