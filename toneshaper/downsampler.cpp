/*
 * Carries the input to the output in blocks of up to 576 samples, from SampleSource through
 * BlockDecimator, or unchanged at 16000 Hz, into SampleSink. One decimator serves the whole input
 * because it keeps the filter history between blocks. The count of samples produced goes to
 * FinishOutput, which needs it for the header.
 */
#include <array>
#include <optional>

#include "block_decimator.h"
#include "conversion.h"
#include "report.h"
#include "sample_source.h"
#include "wav_samples.h"

namespace toneshaper {

ConversionStatus Downsample(WavInput& in, plat::File& out, WavHeader outHeader, Equaliser* shaper) {
  constexpr std::size_t kBlock = 576;
  const std::uint32_t rate = in.header.sampleRate;
  const bool twoChannel = in.header.channels == 2;

  // Leaves room for the header, which is written last.
  if (!out.Seek(kWavHeaderSize)) return ConversionStatus::kOutputFailed;

  const LowpassTable* table = BlockDecimator::TableFor(rate);
  const bool copy = rate == 16000;
  std::optional<BlockDecimator> decimator;
  // The step is in input samples per output sample: 44100 Hz gives 2.75625, so a full block of 576
  // yields 209.
  if (table) decimator.emplace(*table, static_cast<double>(rate) / 16000.0);

  SampleSource source(in.file, in.perChannelCount * (twoChannel ? 2 : 1), twoChannel);
  std::array<std::int16_t, kBlock> block{}, converted{};
  SampleSink sink(out, shaper);
  std::uint64_t total = 0;
  unsigned long blockNumber = 0;
  while (!source.Exhausted()) {
    std::size_t m = source.Read(block.data(), kBlock);
    if (m == 0) break;
    ReportInputBlock(blockNumber++);
    std::size_t n;
    const std::int16_t* samples;
    if (copy) {
      samples = block.data();
      n = m;
    } else if (decimator) {
      n = decimator->Process(block.data(), m, converted.data());
      samples = converted.data();
    } else {
      ReportUnsupportedRate();
      return ConversionStatus::kUnsupportedRate;
    }
    if (!sink.Put(samples, n)) return ConversionStatus::kOutputFailed;
    total += n;
  }
  // An input without samples still has its rate judged.
  if (!copy && !decimator) {
    ReportUnsupportedRate();
    return ConversionStatus::kUnsupportedRate;
  }

  // Only a 16000 Hz copy of a data chunk near 4 GiB is too long here.
  return FinishOutput(sink, out, outHeader, total);
}

}  // namespace toneshaper
