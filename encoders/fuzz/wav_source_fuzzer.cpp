// Any bytes as the encoders' WAV input: an accepted file reads back exactly
// the frames its header promises (cut to the file), in any piece sizes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/wav_source.h"
#include "platform/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = (std::filesystem::temp_directory_path() / "td_wav_source_fuzz.wav").string();
  if (!plat::WriteWholeFile(path, data, size)) return 0;
  enc::WavSource source;
  const enc::WavStatus status = source.Open(path);
  if (status != enc::WavStatus::kOk) return 0;
  const enc::WavFormat& f = source.format();
  if ((f.channels != 1 && f.channels != 2) || f.sampleRate < 1 || f.frames < 0) std::abort();
  if (f.frames * 2 * f.channels > static_cast<std::int64_t>(size)) std::abort();  // more than the file holds
  std::vector<std::int16_t> buffer(2 * 97);
  std::int64_t total = 0;
  for (std::int64_t piece = 1;; piece = piece % 97 + 1) {
    const std::int64_t got = source.Read(buffer.data(), piece);
    if (got < 0 || got > piece) std::abort();
    if (got == 0) break;
    total += got;
  }
  if (total != f.frames) std::abort();
  return 0;
}
