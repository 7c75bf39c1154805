/*
 * Turns a 16-bit WAV file into a 16 kHz mono one and reduces each outcome to one TONESHAPER_*
 * result. The bands are settled first, then the input is identified and its header read, and only
 * then is the output created, so a refused input leaves a file already at the output path
 * untouched. The converter pulls samples from the WavInput and passes them through the equaliser
 * on their way to disk.
 */
#include "audio_convert.h"

#include <cstring>

#include "band_table.h"
#include "conversion.h"
#include "equaliser.h"
#include "toneshaper/toneshaper.h"
#include "wav_header.h"

namespace toneshaper {
namespace {

std::int32_t InputResult(HeaderStatus s) {
  switch (s) {
    case HeaderStatus::kOk: return TONESHAPER_DONE;
    case HeaderStatus::kCannotOpen: return TONESHAPER_INPUT_NOT_OPENED;
    case HeaderStatus::kNot16Bit: return TONESHAPER_NOT_16_BIT;
    case HeaderStatus::kDamaged: return TONESHAPER_BAD_HEADER;
  }
  return TONESHAPER_INTERNAL_ERROR;
}

enum class Kind { kCannotOpen, kNotWave, kWave };

Kind Identify(const char* path) {
  if (!path) return Kind::kCannotOpen;
  plat::File f = plat::File::Open(path, plat::File::Mode::kRead);
  if (!f) return Kind::kCannotOpen;
  std::uint8_t head[40];
  // WAVE sits at offset 8, after the four-byte tag and size, so at least 12 bytes must arrive: an
  // 11-byte file is kNotWave, not kCannotOpen.
  return f.Read(head, sizeof head) >= 12 && std::memcmp(head + 8, "WAVE", 4) == 0 ? Kind::kWave : Kind::kNotWave;
}

}  // namespace

std::int32_t ConvertAudio(const char* inputPath, const char* outputPath, const char* settingsPath) {
  BandTable bands = DefaultBands();
  if (settingsPath) {
    auto fromFile = BandsFromSettings(settingsPath);
    if (!fromFile) return TONESHAPER_SETTINGS_NOT_OPENED;
    bands = *fromFile;
  }

  switch (Identify(inputPath)) {
    case Kind::kCannotOpen: return TONESHAPER_INPUT_NOT_OPENED;
    case Kind::kNotWave: return TONESHAPER_NOT_WAVE;
    case Kind::kWave: break;
  }
  WavInput input;
  if (std::int32_t r = InputResult(ReadWavHeader(inputPath, input)); r != TONESHAPER_DONE) return r;
  if (!outputPath) return TONESHAPER_OUTPUT_FAILED;

  // The other fields carry over from the input; 16000 samples a second of 2 bytes in one channel
  // give byteRate 32000.
  WavHeader outHeader = input.header;
  outHeader.channels = 1;
  outHeader.sampleRate = 16000;
  outHeader.byteRate = 32000;
  outHeader.blockAlign = 2;

  plat::File out = plat::File::Open(outputPath, plat::File::Mode::kCreate);
  if (!out) return TONESHAPER_OUTPUT_FAILED;
  // From here on the output is ours; any failure takes it away again.
  plat::TempFile cleanup(outputPath);
  // Gain and equaliser run on each converted piece as it is written; their
  // states carry from piece to piece, so the result is that of one pass.
  Equaliser shaper(bands);
  ConversionStatus converted = input.header.sampleRate < 16000 ? Upsample(input, out, outHeader, &shaper)
                                                                : Downsample(input, out, outHeader, &shaper);
  // cleanup is destroyed before out, so out is closed here first: Windows may refuse to delete an
  // open file.
  out.Close();
  input.file.Close();
  if (converted == ConversionStatus::kUnsupportedRate) return TONESHAPER_UNSUPPORTED_RATE;
  if (converted == ConversionStatus::kOutputFailed) return TONESHAPER_OUTPUT_FAILED;
  cleanup.Release();
  return TONESHAPER_DONE;
}

}  // namespace toneshaper
