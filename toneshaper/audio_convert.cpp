#include "audio_convert.h"

#include <cstring>
#include <vector>

#include "band_table.h"
#include "conversion.h"
#include "equaliser.h"
#include "toneshaper/toneshaper.h"
#include "wav_header.h"
#include "wav_samples.h"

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
  return f.Read(head, sizeof head) >= 12 && std::memcmp(head + 8, "WAVE", 4) == 0 ? Kind::kWave : Kind::kNotWave;
}

// Reads the converted file back, applies gain and equaliser, writes it anew.
std::int32_t ShapeTone(const std::string& outputPath, const BandTable& bands) {
  WavInput converted;
  if (ReadWavHeader(outputPath, converted) != HeaderStatus::kOk) return TONESHAPER_OUTPUT_FAILED;
  WavHeader header = converted.header;
  std::int64_t available = converted.file.Size() - static_cast<std::int64_t>(kWavHeaderSize);
  std::size_t count = header.dataSize / 2;
  if (available < 0 || static_cast<std::uint64_t>(available) / 2 < count) return TONESHAPER_OUTPUT_FAILED;

  std::vector<std::int16_t> in(count), out(count);
  if (ReadSamples(converted.file, in.data(), count) != count) return TONESHAPER_OUTPUT_FAILED;
  converted.file.Close();

  Equaliser(bands).Process(in.data(), out.data(), count);

  plat::File f = plat::File::Open(outputPath, plat::File::Mode::kCreate);
  auto bytes = header.Serialize();
  if (!bytes || !f || !f.Write(bytes->data(), bytes->size()) || !WriteSamples(f, out.data(), count) || !f.Close())
    return TONESHAPER_OUTPUT_FAILED;
  return TONESHAPER_DONE;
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

  WavHeader outHeader = input.header;
  outHeader.channels = 1;
  outHeader.sampleRate = 16000;
  outHeader.byteRate = 32000;
  outHeader.blockAlign = 2;

  plat::File out = plat::File::Open(outputPath, plat::File::Mode::kCreate);
  if (!out) return TONESHAPER_OUTPUT_FAILED;
  // From here on the output is ours; any failure takes it away again.
  plat::RemoveOnFailure cleanup(outputPath);
  ConversionStatus converted = input.header.sampleRate < 16000 ? Upsample(input, out, outHeader)
                                                                : Downsample(input, out, outHeader);
  out.Close();
  input.file.Close();
  if (converted == ConversionStatus::kUnsupportedRate) return TONESHAPER_UNSUPPORTED_RATE;
  if (converted == ConversionStatus::kOutputFailed) return TONESHAPER_OUTPUT_FAILED;

  std::int32_t result = ShapeTone(outputPath, bands);
  if (result == TONESHAPER_DONE) cleanup.Release();
  return result;
}

}  // namespace toneshaper
