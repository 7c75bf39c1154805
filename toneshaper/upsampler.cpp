/*
 * Resamples a WAV input to 16 kHz by sinc interpolation over the last 50 input samples. Blocks
 * from a SampleSource are shifted one sample at a time into a history, each output sample is a
 * weighted sum over that history, and full output blocks go to a SampleSink, which applies the
 * equaliser if there is one. The file is first positioned behind the header's place, and
 * FinishOutput receives the header and the sample total at the end.
 */
#include <array>
#include <cmath>
#include <numbers>

#include "conversion.h"
#include "sample_limit.h"
#include "sample_source.h"
#include "wav_samples.h"

namespace toneshaper {
namespace {

constexpr std::size_t kBlock = 128;
constexpr std::size_t kTaps = 50;

// sinc(x) = sin(pi x) / (pi x), from a single-precision argument and rounded
// to single precision.
float SincWeight(float x) {
  // The limit at zero, where the formula would give 0 / 0.
  if (x == 0.0f) return 1.0f;
  double px = std::numbers::pi * static_cast<double>(x);
  return static_cast<float>(std::sin(px) / px);
}

}  // namespace

ConversionStatus Upsample(WavInput& in, plat::File& out, WavHeader outHeader, Equaliser* shaper) {
  const bool twoChannel = in.header.channels == 2;
  // Input samples consumed per output sample: 8000 Hz gives 0.5, so every second output takes in a
  // new one.
  const double r = static_cast<double>(in.header.sampleRate) / 16000.0;

  SampleSource source(in.file, in.perChannelCount * (twoChannel ? 2 : 1), twoChannel);
  std::array<std::int16_t, kBlock> input{};
  source.Read(input.data(), kBlock);
  if (!out.Seek(kWavHeaderSize)) return ConversionStatus::kOutputFailed;

  SampleSink sink(out, shaper);
  std::uint64_t total = 0;
  if (!source.Exhausted()) {
    std::array<std::int16_t, kTaps> history{};  // oldest first
    std::array<std::int16_t, kBlock> output{};
    std::size_t readPos = 0;
    double phase = 0.0;
    do {
      for (auto& sample : output) {
        phase += r;
        // Leaves phase in [0, 1), the position of the output between history[24] and history[25].
        // With r = 0.5 it runs 0.5, 0, 0.5, 0, and a sample is shifted in at each 0.
        while (phase >= 1.0) {
          phase -= 1.0;
          std::copy(history.begin() + 1, history.end(), history.begin());
          history[kTaps - 1] = input[readPos++];
          if (readPos == kBlock) {
            // Cleared first so that a short last read is followed by silence, not by samples of
            // the block before.
            input.fill(0);
            source.Read(input.data(), kBlock);
            readPos = 0;
          }
        }
        double sum = 0.0;
        for (std::size_t k = 0; k < kTaps; ++k) {
          // Distance from tap k to the output position. At phase 0 it is 0 for k = 24 and a whole
          // number elsewhere, so the sum is practically history[24] alone; the output therefore
          // lags the newest input by about 25 samples.
          float arg = static_cast<float>((24.0 - static_cast<double>(k)) + phase);
          sum += static_cast<double>(history[k]) * static_cast<double>(SincWeight(arg));
        }
        sample = LimitTruncate(sum);
      }
      if (!sink.Put(output.data(), kBlock)) return ConversionStatus::kOutputFailed;
      total += kBlock;
      if (total > kMaxWavSamples) return ConversionStatus::kOutputFailed;
    } while (!source.Exhausted());
  }

  return FinishOutput(sink, out, outHeader, total);
}

}  // namespace toneshaper
