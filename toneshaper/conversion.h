// Conversion of the input's samples to 16 kHz mono, written to the freshly
// created output file behind a 44-byte header; the file is closed after.
// With a `shaper` the samples pass through it on their way to the file, so
// the whole signal is never held at once.
#pragma once

#include <cstdint>

#include "wav_header.h"
#include "equaliser.h"
#include "wav_samples.h"

namespace toneshaper {

enum class ConversionStatus { kOk, kUnsupportedRate, kOutputFailed };

// Input rates of 16000 Hz and more: 101-tap low-pass and linear
// interpolation (or a plain copy at 16000 Hz).
ConversionStatus Downsample(WavInput& in, plat::File& out, WavHeader outHeader, Equaliser* shaper = nullptr);

// Input rates below 16000 Hz: 50-tap sinc interpolation.
ConversionStatus Upsample(WavInput& in, plat::File& out, WavHeader outHeader, Equaliser* shaper = nullptr);

// Writes what the sink still holds and the header with `total` samples,
// then closes the output.
ConversionStatus FinishOutput(SampleSink& sink, plat::File& out, WavHeader outHeader, std::uint64_t total);

}  // namespace toneshaper
