/*
 * Completes an output file: the sink is flushed before the seek back to 0, then the header is
 * written over the space left for it, with 2 data bytes per sample.
 */
#include "conversion.h"

namespace toneshaper {

ConversionStatus FinishOutput(SampleSink& sink, plat::File& out, WavHeader outHeader, std::uint64_t total) {
  if (total > kMaxWavSamples) return ConversionStatus::kOutputFailed;
  if (!sink.Flush()) return ConversionStatus::kOutputFailed;
  outHeader.dataSize = static_cast<std::uint32_t>(2 * total);
  outHeader.riffSize = outHeader.dataSize + 36;
  auto bytes = outHeader.Serialize();
  if (!bytes || !out.Seek(0) || !out.Write(bytes->data(), bytes->size()) || !out.Close())
    return ConversionStatus::kOutputFailed;
  return ConversionStatus::kOk;
}

}  // namespace toneshaper
