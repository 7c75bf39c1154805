#include "wav_samples.h"

#include <algorithm>
#include <array>

#include "equaliser.h"
#include "platform/byte_order.h"

namespace toneshaper {
namespace {

constexpr std::size_t kChunk = 4096;

}  // namespace

bool WriteSamples(plat::File& file, const std::int16_t* samples, std::size_t count) {
  std::array<std::uint8_t, kChunk * 2> bytes;
  while (count > 0) {
    std::size_t n = std::min(count, kChunk);
    for (std::size_t i = 0; i < n; ++i) plat::StoreLe16(&bytes[2 * i], static_cast<std::uint16_t>(samples[i]));
    if (!file.Write(bytes.data(), n * 2)) return false;
    samples += n;
    count -= n;
  }
  return true;
}

std::size_t ReadSamples(plat::File& file, std::int16_t* samples, std::size_t count) {
  std::array<std::uint8_t, kChunk * 2> bytes;
  std::size_t done = 0;
  while (done < count) {
    std::size_t want = std::min(count - done, kChunk);
    std::size_t got = file.Read(bytes.data(), want * 2) / 2;
    for (std::size_t i = 0; i < got; ++i)
      samples[done + i] = static_cast<std::int16_t>(plat::LoadLe16(&bytes[2 * i]));
    done += got;
    if (got < want) break;
  }
  return done;
}

bool SampleSink::Put(const std::int16_t* samples, std::size_t count) {
  pending_.insert(pending_.end(), samples, samples + count);
  if (pending_.size() >= kPiece) return Flush();
  return ok_;
}

bool SampleSink::Flush() {
  // ok_ never returns to true, so after one failed write nothing more is shaped or written. The
  // pending samples are still dropped below, which keeps the buffer from growing.
  if (ok_ && !pending_.empty()) {
    const std::int16_t* samples = pending_.data();
    if (shaper_) {
      shaped_.resize(pending_.size());
      shaper_->Process(pending_.data(), shaped_.data(), pending_.size());
      samples = shaped_.data();
    }
    ok_ = WriteSamples(file_, samples, pending_.size());
  }
  pending_.clear();
  return ok_;
}

}  // namespace toneshaper
