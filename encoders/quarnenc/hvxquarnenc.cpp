// HvxQuarnEncode: WAV -> (resample) -> twolame Layer II -> masked stream.
#include "quarnenc/hvxquarnenc.h"

#include <twolame.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "common/wav_source.h"
#include "quarnenc/layer2_params.h"
#include "quarnenc/masked_stream.h"
#include "quarnenc/resampler.h"
#include "platform/files.h"

namespace quarnenc {
namespace {

constexpr int kBlockFrames = 4608;  // four Layer II frames
// A block is a quarter second of input held between these two limits: 8000 Hz gives 2000 frames,
// 44100 Hz gives 11025 and is cut to 4608, 100 Hz gives 25 and is raised to 64.
constexpr int kMinBlockFrames = 64;

struct TwolameDeleter {
  // twolame_close takes the address of the handle and clears it; here that is the by-value
  // parameter, so only this local copy is cleared.
  void operator()(twolame_options* o) const { twolame_close(&o); }
};
using Twolame = std::unique_ptr<twolame_options, TwolameDeleter>;

int FromWavStatus(enc::WavStatus s) {
  switch (s) {
    case enc::WavStatus::kOk: return HVXQUARNENC_OK;
    case enc::WavStatus::kCannotOpen: return HVXQUARNENC_CANNOT_OPEN;
    case enc::WavStatus::kNotWav: return HVXQUARNENC_NOT_WAV;
    case enc::WavStatus::kUnsupported: return HVXQUARNENC_UNSUPPORTED;
    case enc::WavStatus::kReadError: return HVXQUARNENC_READ_FAILED;
  }
  // Reached only by a value outside the enumerators; with no default label, the compiler can still
  // warn when a new status lacks a case.
  return HVXQUARNENC_INTERNAL;
}

// Returns null both when allocation fails and when twolame refuses the settings, so the caller
// needs a single check.
Twolame MakeEncoder(int channels, int sampleRate, int bitRate) {
  Twolame tl(twolame_init());
  if (!tl) return tl;
  twolame_set_verbosity(tl.get(), 0);
  twolame_set_num_channels(tl.get(), channels);
  twolame_set_in_samplerate(tl.get(), sampleRate);
  twolame_set_out_samplerate(tl.get(), sampleRate);
  twolame_set_mode(tl.get(), channels == 1 ? TWOLAME_MONO : TWOLAME_STEREO);
  twolame_set_bitrate(tl.get(), bitRate);
  // The decoder finds each next frame by its sync word: no CRC words, no
  // ancillary data.
  twolame_set_error_protection(tl.get(), 0);
  twolame_set_energy_levels(tl.get(), 0);
  twolame_set_num_ancillary_bits(tl.get(), 0);
  // This validates and applies the settings above, so each setter has to run before it. On
  // refusal, reset closes the half-configured encoder.
  if (twolame_init_params(tl.get()) != 0) tl.reset();
  return tl;
}

int Encode(const char* source, const char* destination, int requestedRate, int form) {
  if (!source || !destination || !*destination || requestedRate < 1 ||
      (form != HVXQUARNENC_FORM_PLAIN && form != HVXQUARNENC_FORM_QUARN))
    return HVXQUARNENC_BAD_ARGUMENT;

  enc::WavSource wav;
  if (int r = FromWavStatus(wav.Open(source)); r != HVXQUARNENC_OK) return r;
  const enc::WavFormat& in = wav.format();
  if (in.frames < 1) return HVXQUARNENC_NO_AUDIO;

  const int channels = in.channels;
  const int outRate = NearestLayer2SampleRate(in.sampleRate);
  // The limit depends on the rate the stream will carry, so this takes outRate, not the input's
  // rate.
  const int bitRate = NearestBitRate(requestedRate, outRate, channels);

  Resampler resampler;
  const bool resample = outRate != in.sampleRate;
  if (resample && !resampler.Init(channels, in.sampleRate, outRate)) return HVXQUARNENC_RESAMPLER_FAILED;

  Twolame tl = MakeEncoder(channels, outRate, bitRate);
  if (!tl) return HVXQUARNENC_ENCODER_FAILED;

  plat::TempFile staged = plat::TempFile::Beside(destination);
  // Declared after staged, so on an early return the file is closed before staged is destroyed.
  // The writer below keeps a reference to out and must not outlive it.
  plat::File out = plat::File::Open(staged.path(), plat::File::Mode::kCreateNew);
  if (!out) return HVXQUARNENC_WRITE_FAILED;
  MaskedStreamWriter writer(out, form == HVXQUARNENC_FORM_QUARN);

  // At very low input rates a smaller block keeps the resampled block small.
  const int blockFrames = std::clamp(in.sampleRate / 4, kMinBlockFrames, kBlockFrames);
  std::vector<std::int16_t> block(static_cast<std::size_t>(blockFrames) * channels);
  std::vector<std::int16_t> pcm;
  std::vector<std::uint8_t> mp2;

  auto encodePcm = [&](const std::int16_t* samples, std::size_t frames) -> int {
    // The resampler's filter can hold back a whole short block, so a conversion may succeed with
    // no output.
    if (frames == 0) return HVXQUARNENC_OK;
    // twolame's own bound for its output: 1.25 bytes per sample plus 7200.
    mp2.resize(frames * 5 / 4 + 7200);
    const int n = twolame_encode_buffer_interleaved(tl.get(), samples, static_cast<int>(frames), mp2.data(),
                                                    static_cast<int>(mp2.size()));
    if (n < 0) return HVXQUARNENC_ENCODER_FAILED;
    // n is 0 while twolame is still gathering a full 1152-sample frame; Write accepts that as
    // success.
    return writer.Write(mp2.data(), static_cast<std::size_t>(n)) ? HVXQUARNENC_OK : HVXQUARNENC_WRITE_FAILED;
  };

  for (;;) {
    const std::int64_t got = wav.Read(block.data(), blockFrames);
    if (got < 0) return HVXQUARNENC_READ_FAILED;
    if (got == 0) break;
    if (resample) {
      // Convert appends, so without this the previous block would be encoded again. The capacity
      // is kept for reuse.
      pcm.clear();
      if (!resampler.Convert(block.data(), static_cast<int>(got), pcm)) return HVXQUARNENC_RESAMPLER_FAILED;
      if (int r = encodePcm(pcm.data(), pcm.size() / channels); r != HVXQUARNENC_OK) return r;
    } else if (int r = encodePcm(block.data(), static_cast<std::size_t>(got)); r != HVXQUARNENC_OK) {
      return r;
    }
  }
  // Drain the resampler before flushing twolame: its last samples still have to pass through the
  // encoder, and the flush pads and closes the final frame.
  if (resample) {
    pcm.clear();
    if (!resampler.Convert(nullptr, 0, pcm)) return HVXQUARNENC_RESAMPLER_FAILED;
    if (int r = encodePcm(pcm.data(), pcm.size() / channels); r != HVXQUARNENC_OK) return r;
  }
  mp2.resize(16384);
  const int tail = twolame_encode_flush(tl.get(), mp2.data(), static_cast<int>(mp2.size()));
  if (tail < 0) return HVXQUARNENC_ENCODER_FAILED;
  // The order matters: last audio bytes, then padding and end marker, then close. Closing before
  // Commit lets a late write error surface while the destination is still untouched.
  if (!writer.Write(mp2.data(), static_cast<std::size_t>(tail)) || !writer.Finish() || !out.Close())
    return HVXQUARNENC_WRITE_FAILED;
  return staged.Commit() ? HVXQUARNENC_OK : HVXQUARNENC_WRITE_FAILED;
}

}  // namespace
}  // namespace quarnenc

TD_API int TD_CALL HvxQuarnEncode(const char* source, const char* destination, int bitRate, int form) {
  try {
    // No exception may cross the C interface. Unwinding has already released Encode's locals when
    // a handler below runs.
    return quarnenc::Encode(source, destination, bitRate, form);
  } catch (const std::bad_alloc&) {
    return HVXQUARNENC_INTERNAL;
  } catch (...) {
    return HVXQUARNENC_INTERNAL;
  }
}
