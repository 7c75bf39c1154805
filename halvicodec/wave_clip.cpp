#include "wave_clip.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/files.h"
#include "scramble_key.h"

namespace orla {
namespace {

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

std::size_t Find(const std::vector<std::uint8_t>& bytes, std::size_t from, std::string_view id) {
  if (from >= bytes.size() || bytes.size() - from < id.size()) return kNotFound;
  auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), id.begin(), id.end());
  return it == bytes.end() ? kNotFound : static_cast<std::size_t>(it - bytes.begin());
}

}  // namespace

std::int32_t WaveClip::SampleCount() const {
  if (BitsPerSample() == 0) return 0;
  return static_cast<std::int32_t>(static_cast<std::uint64_t>(DataSize()) * 8 / BitsPerSample());
}

int WaveClip::CheckFormat() const {
  switch (SampleRate()) {
    case 8000:
    case 10000:
    case 12000:
    case 14000:
    case 16000: break;
    default: return kWaveBadRate;
  }
  if (Channels() != 1 || BitsPerSample() != 16) return kWaveNotMono16;
  return kWaveOk;
}

void WaveClip::SetDataSize(std::uint32_t size) { plat::StoreLe32(&header_[40], size); }

void WaveClip::TakeSamples(const std::uint8_t* bytes, std::size_t n) {
  samples_.assign(n / 2, 0);
  for (std::size_t i = 0; i < samples_.size(); ++i)
    samples_[i] = static_cast<std::int16_t>(plat::LoadLe16(bytes + 2 * i));
}

int WaveClip::Finish() {
  int result = CheckFormat();
  if (result != kWaveOk) {
    header_.fill(0);
    samples_.clear();
    samples_.shrink_to_fit();
  }
  return result;
}

int WaveClip::LoadWav(const std::string& path) {
  auto file = plat::ReadWholeFile(path);
  if (!file) return kWaveCannotOpen;
  return LoadWavBytes(*file);
}

// The chunks are found by scanning for their ids, so anything between them
// (a LIST chunk, say) is stepped over.
int WaveClip::LoadWavBytes(const std::vector<std::uint8_t>& file) {
  header_.fill(0);
  samples_.clear();
  const std::size_t length = file.size();
  std::size_t riff = Find(file, 0, "RIFF");
  if (riff != kNotFound) {
    if (riff + 12 < length) std::memcpy(header_.data(), file.data() + riff, 12);
    std::size_t fmt = Find(file, riff + 12, "fmt ");
    if (fmt != kNotFound) {
      if (fmt + 24 < length) std::memcpy(header_.data() + 12, file.data() + fmt, 24);
      std::size_t data = Find(file, fmt + 8, "data");
      if (data != kNotFound && data + 8 < length) {
        std::memcpy(header_.data() + 36, file.data() + data, 8);
        // A header may claim more than the file holds: take what is there.
        const std::size_t available = length - (data + 8);
        if (DataSize() > available) SetDataSize(static_cast<std::uint32_t>(available));
        TakeSamples(file.data() + data + 8, DataSize());
      }
    }
  }
  return Finish();
}

int WaveClip::LoadScrambledWav(const std::string& path) {
  auto file = plat::ReadWholeFile(path);
  if (!file) return kWaveScrambledCannotOpen;
  return LoadScrambledWavBytes(*file);
}

int WaveClip::LoadScrambledWavBytes(const std::vector<std::uint8_t>& file) {
  header_.fill(0);
  samples_.clear();
  // A file too short for its header has no format to accept.
  if (file.size() < kScramblePrefix + kWavHeaderSize) return Finish();
  std::memcpy(header_.data(), file.data() + kScramblePrefix, kWavHeaderSize);
  Unscramble(header_.data(), kWavHeaderSize, 0);
  // The header may claim more than the file holds: take what is there.
  const std::size_t rest = file.size() - (kScramblePrefix + kWavHeaderSize);
  if (DataSize() > rest) SetDataSize(static_cast<std::uint32_t>(rest));
  std::vector<std::uint8_t> bytes(file.begin() + static_cast<std::ptrdiff_t>(kScramblePrefix + kWavHeaderSize),
                                  file.begin() + static_cast<std::ptrdiff_t>(kScramblePrefix + kWavHeaderSize + DataSize()));
  Unscramble(bytes.data(), bytes.size(), kWavHeaderSize);
  TakeSamples(bytes.data(), bytes.size());
  return Finish();
}

}  // namespace orla
