/*
 * Finds the format and sample data of a WAV file and streams the samples as native 16-bit values.
 * Open walks the chunks, checks the format, then leaves the file positioned at the first sample
 * with remaining_ set to the number of frames. Read continues from that position and counts
 * remaining_ down, so it relies on a successful Open and on nothing else moving the file position.
 */
#include "common/wav_source.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/wav.h"

namespace enc {
namespace {

using plat::LoadLe16;
using plat::LoadLe32;

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The tail of the KSDATAFORMAT_SUBTYPE_PCM GUID, after its first two bytes.
constexpr std::array<std::uint8_t, 14> kPcmGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

WavStatus WavSource::Open(const std::string& path) {
  // Clearing the old state first means that after a failed Open, Read returns 0 instead of going
  // on with an earlier file's count.
  format_ = {};
  remaining_ = 0;
  file_ = plat::File::Open(path, plat::File::Mode::kRead);
  if (!file_) return WavStatus::kCannotOpen;
  const std::int64_t size = file_.Size();
  if (size < 0) return WavStatus::kReadError;

  std::uint8_t riff[plat::wav::kRiffHeadSize];
  if (file_.Read(riff, sizeof riff) != sizeof riff) return file_.Failed() ? WavStatus::kReadError : WavStatus::kNotWav;
  if (!plat::wav::IsRiffWave(riff)) return WavStatus::kNotWav;

  bool haveFormat = false;
  bool supported = false;
  std::int64_t dataStart = -1;
  std::int64_t dataSize = 0;
  plat::wav::ChunkWalker walker(plat::wav::kRiffHeadSize, size, plat::wav::ChunkPadding::kEven);
  auto readAt = [&](std::int64_t at, std::uint8_t* head) {
    // Leaves the position just past the chunk head, which the format branch relies on when it
    // reads the body without seeking.
    return file_.Seek(at) && file_.Read(head, plat::wav::kChunkHeadSize) == plat::wav::kChunkHeadSize;
  };
  plat::wav::ChunkHead chunk;
  for (;;) {
    const auto step = walker.Next(readAt, chunk);
    if (step == plat::wav::ChunkWalker::Step::kReadFailed) return WavStatus::kReadError;
    if (step == plat::wav::ChunkWalker::Step::kEnd) break;
    const std::int64_t chunkSize = chunk.size;
    // Only the first fmt and the first data chunk count; later duplicates are passed over.
    if (chunk.Is("fmt ") && !haveFormat) {
      if (chunkSize < 16) return WavStatus::kNotWav;
      // No field beyond byte 40 is used, so a huge declared size can't cause a huge allocation.
      std::vector<std::uint8_t> fmt(static_cast<std::size_t>(std::min<std::int64_t>(chunkSize, 40)));
      if (file_.Read(fmt.data(), fmt.size()) != fmt.size()) return WavStatus::kNotWav;
      haveFormat = true;
      const std::uint16_t tag = LoadLe16(&fmt[0]);
      const int channels = LoadLe16(&fmt[2]);
      const std::uint32_t rate = LoadLe32(&fmt[4]);
      const int blockAlign = LoadLe16(&fmt[12]);
      const int bits = LoadLe16(&fmt[14]);
      bool pcm = tag == kFormatPcm;
      // The extensible tag hides the real format in a GUID at offset 24: its first two bytes hold
      // the tag and the other 14 must match the PCM tail.
      if (tag == kFormatExtensible && fmt.size() >= 40)
        pcm = LoadLe16(&fmt[24]) == kFormatPcm && std::memcmp(&fmt[26], kPcmGuidTail.data(), kPcmGuidTail.size()) == 0;
      // Read assumes tightly packed 16-bit frames, so a block alignment other than 2 bytes per
      // channel is refused too. The rate limit also keeps the value within int.
      supported = pcm && bits == 16 && (channels == 1 || channels == 2) && blockAlign == 2 * channels &&
                  rate >= 1 && rate <= 1'000'000;
      // Stored even when the format is unsupported, so format() can be relied on only after kOk.
      format_.channels = channels;
      format_.sampleRate = static_cast<int>(rate);
    } else if (chunk.Is("data") && dataStart < 0) {
      dataStart = chunk.body;
      // Writers that stream leave the size open; the file's end bounds it.
      dataSize = chunk.SizeWithin(size);
    }
    // Stops as soon as both are found, in either order, so damage after them doesn't matter.
    if (haveFormat && dataStart >= 0) break;
  }
  if (!haveFormat || dataStart < 0) return WavStatus::kNotWav;
  if (!supported) return WavStatus::kUnsupported;
  if (!file_.Seek(dataStart)) return WavStatus::kReadError;
  // Drops an incomplete last frame: 6 bytes of stereo give 6 / 4 = 1 frame. The division comes
  // after the support check, which rules out zero channels.
  format_.frames = dataSize / (2 * format_.channels);
  remaining_ = format_.frames;
  return WavStatus::kOk;
}

std::int64_t WavSource::Read(std::int16_t* out, std::int64_t frames) {
  const std::int64_t want = std::min(frames, remaining_);
  if (want <= 0) return 0;
  const std::size_t bytes = static_cast<std::size_t>(want * 2 * format_.channels);
  auto* raw = reinterpret_cast<std::uint8_t*>(out);
  const std::size_t got = file_.Read(raw, bytes);
  if (got != bytes) return -1;  // the data chunk was measured against the file size
  const std::size_t samples = bytes / 2;
  // Converts in place, as `raw` and `out` are the same memory. Each sample is loaded from the two
  // bytes it then overwrites, so no unread byte is lost.
  for (std::size_t i = 0; i < samples; ++i)
    out[i] = static_cast<std::int16_t>(LoadLe16(raw + 2 * i));
  remaining_ -= want;
  return want;
}

}  // namespace enc
