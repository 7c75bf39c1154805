// HalviWAVEncoder: 16-bit PCM WAV -> (channel change) -> IMA ADPCM WAV.
#include "brisk/halvicodec_brisk.h"

#include <vector>

#include "brisk/adpcm_wav_writer.h"
#include "brisk/block_size.h"
#include "common/wav_source.h"
#include "platform/files.h"

namespace brisk {
namespace {

// Frames per read, not samples: a stereo source needs 16384 samples of buffer.
constexpr std::int64_t kChunkFrames = 8192;

// Interleaved `in` with `from` channels to `to` channels.
void Remix(const std::int16_t* in, std::int64_t frames, int from, int to, std::vector<std::int16_t>& out) {
  out.resize(static_cast<std::size_t>(frames * to));
  for (std::int64_t i = 0; i < frames; ++i) {
    if (from == to) {
      for (int c = 0; c < to; ++c) out[i * to + c] = in[i * from + c];
    } else if (to == 1) {
      // Average with rounding half away from zero.
      const int sum = in[2 * i] + in[2 * i + 1];
      // Integer division truncates toward zero, so one is added away from zero first: a sum of 3
      // gives 2 and -3 gives -2. The extremes still fit 16 bits: -65536 gives -32768 and 65534
      // gives 32767.
      out[i] = static_cast<std::int16_t>(sum >= 0 ? (sum + 1) / 2 : (sum - 1) / 2);
    } else {
      out[2 * i] = out[2 * i + 1] = in[i];
    }
  }
}

bool Encode(const char* source, const char* destination, int level, int channels) {
  if (!source || !destination || !*destination) return false;
  if (level < kMinLevel || level > kMaxLevel || channels < 0 || channels > 2) return false;

  enc::WavSource wav;
  if (wav.Open(source) != enc::WavStatus::kOk) return false;
  const enc::WavFormat& in = wav.format();
  if (in.frames < 1) return false;
  const int outChannels = channels == 0 ? in.channels : channels;

  // The output grows in a temporary file next to the destination, and only Commit touches the
  // destination itself. Every early return below therefore leaves the old file alone.
  plat::TempFile staged = plat::TempFile::Beside(destination);
  plat::File out = plat::File::Open(staged.path(), plat::File::Mode::kCreateNew);
  if (!out) return false;
  {
    // The writer works on `out`, so this scope ends its life before the file is closed.
    AdpcmWavWriter writer;
    if (!writer.Open(out, in.sampleRate, outChannels, BlockAlign(in.sampleRate, outChannels, level))) return false;
    std::vector<std::int16_t> block(static_cast<std::size_t>(kChunkFrames * in.channels));
    std::vector<std::int16_t> mixed;
    for (;;) {
      const std::int64_t got = wav.Read(block.data(), kChunkFrames);
      // A negative count is a read failure and 0 the end of the data; mixing them up would commit
      // a shortened file as a success.
      if (got < 0) return false;
      if (got == 0) break;
      Remix(block.data(), got, in.channels, outChannels, mixed);
      if (!writer.Write(mixed.data(), got)) return false;
    }
    if (!writer.Finish()) return false;
  }
  // Closing comes first, and a failure there prevents the commit.
  return out.Close() && staged.Commit();
}

}  // namespace
}  // namespace brisk

TD_API int TD_CALL HalviWAVEncoder(const char* source, const char* destination, int level, int channels) {
  try {
    return brisk::Encode(source, destination, level, channels) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
