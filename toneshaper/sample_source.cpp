#include "sample_source.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/byte_order.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace toneshaper {
namespace {

constexpr std::size_t kMaxValuesPerRead = 1152;
constexpr std::size_t kBufferBytes = 64 * 1024;

}  // namespace

std::size_t SampleSource::ReadBytes(std::uint8_t* dst, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (bufferPos_ == buffer_.size()) {
      if (fileEnded_) break;
      // Buffered bytes never reach past the promised values.
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferBytes, 2 * remaining_ - done));
      buffer_.resize(want);
      std::size_t got = file_.Read(buffer_.data(), want);
      buffer_.resize(got);
      bufferPos_ = 0;
      if (got < want) fileEnded_ = true;
      if (got == 0) break;
    }
    std::size_t take = std::min(n - done, buffer_.size() - bufferPos_);
    std::memcpy(dst + done, buffer_.data() + bufferPos_, take);
    bufferPos_ += take;
    done += take;
  }
  return done;
}

std::size_t SampleSource::Read(std::int16_t* out, std::size_t maxSamples) {
  std::size_t want = maxSamples * (twoChannel_ ? 2 : 1);
  want = static_cast<std::size_t>(std::min<std::uint64_t>({want, remaining_, kMaxValuesPerRead}));
  if (want == 0) return 0;

  std::uint8_t bytes[kMaxValuesPerRead * 2];
  std::size_t got = ReadBytes(bytes, want * 2);
  std::size_t n = got / 2;  // a trailing odd byte is no sample
  remaining_ = n < want ? 0 : remaining_ - n;
  if (n == 0) return 0;

  auto value = [&](std::size_t i) {
    return static_cast<std::int16_t>(plat::LoadLe16(bytes + 2 * i));
  };
  if (!twoChannel_) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out, bytes, 2 * n);
    } else {
      for (std::size_t i = 0; i < n; ++i) out[i] = value(i);
    }
    return n;
  }
  // (left + right) * 0.5 truncated toward zero is exactly the integer
  // division. An odd count leaves the last left value without its right
  // one: it is mixed with silence.
  std::size_t pairs = n / 2, s = 0;
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    // Four pairs at a time: pair sums in 32 bits, rounded toward zero.
    const __m128i ones = _mm_set1_epi16(1);
    for (; s + 4 <= pairs; s += 4) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * s));
      __m128i sum = _mm_madd_epi16(v, ones);
      __m128i half = _mm_srai_epi32(_mm_add_epi32(sum, _mm_srli_epi32(sum, 31)), 1);
      __m128i packed = _mm_packs_epi32(half, half);
      std::memcpy(out + s, &packed, 4 * sizeof(std::int16_t));
    }
  }
#endif
  for (; s < pairs; ++s) out[s] = static_cast<std::int16_t>((value(2 * s) + value(2 * s + 1)) / 2);
  if (n % 2) out[pairs] = static_cast<std::int16_t>(value(n - 1) / 2);
  return (n - 1) / 2 + 1;
}

}  // namespace toneshaper
