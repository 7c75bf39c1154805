// The ORLA file header: sample-rate tag and words, then the codec word.
#pragma once

#include <cstdint>

#include "codec_codes.h"
#include "platform/byte_order.h"

namespace orla {

inline constexpr std::uint16_t kSampleRateTag = 0x0EBF;
inline constexpr std::uint16_t kCodecWordRate10000 = 0x2000;
inline constexpr std::uint16_t kCodecWordSilenceOff = 0x4000;
inline constexpr std::int32_t kRateWordUnit = 32000;

constexpr std::int16_t RateWordLow(std::int32_t rate) { return static_cast<std::int16_t>(rate % kRateWordUnit); }
constexpr std::int16_t RateWordHigh(std::int32_t rate) { return static_cast<std::int16_t>(rate / kRateWordUnit); }
constexpr std::int32_t RateFromWords(std::int16_t low, std::int16_t high) {
  return static_cast<std::int32_t>(high) * kRateWordUnit + low;
}

// Codec word for a base-rate code (low 12 bits) at sample rate R.
constexpr std::uint16_t MakeCodecWord(std::uint16_t baseCode, std::int32_t rate, bool silenceOff) {
  std::uint16_t w = baseCode;
  if (rate == 10000) w |= kCodecWordRate10000;
  if (silenceOff) w |= kCodecWordSilenceOff;
  return w;
}

enum class HeaderStatus { kOk, kTruncated, kNoRateTag, kUnknownWord };

struct HeaderInfo {
  HeaderStatus status = HeaderStatus::kTruncated;
  bool rateTagSeen = false;
  std::int16_t rateWordLow = 0;
  std::int16_t rateWordHigh = 0;  // the last tag's words count
  std::uint16_t codecWord = 0;
  int familyCode = 0;          // first segment's coding
  std::int64_t headerBytes = 0;  // where the first segment starts
  std::int32_t SampleRate() const { return RateFromWords(rateWordLow, rateWordHigh); }
};

// Reads header words until the codec word. A word with bit 15 set and
// bit 14 clear is followed by one word that is skipped.
inline HeaderInfo ParseHeader(const std::uint8_t* data, std::int64_t length) {
  HeaderInfo h;
  std::int64_t pos = 0;
  auto next = [&](std::uint16_t& w) {
    if (pos + 2 > length) return false;
    w = plat::LoadLe16(data + pos);
    pos += 2;
    return true;
  };
  for (;;) {
    std::uint16_t w = 0;
    std::uint16_t skipped = 0;
    if (!next(w)) return h;
    if ((w & 0x8000) && !(w & 0x4000) && !next(skipped)) return h;
    const std::uint16_t low12 = w & 0x0FFF;
    if (low12 == kSampleRateTag) {
      std::uint16_t lo = 0, hi = 0;
      if (!next(lo) || !next(hi)) return h;
      h.rateTagSeen = true;
      h.rateWordLow = static_cast<std::int16_t>(lo);
      h.rateWordHigh = static_cast<std::int16_t>(hi);
      continue;
    }
    const int family = FamilyFromCodecWord(low12);
    if (family == 0) {
      h.status = HeaderStatus::kUnknownWord;
      return h;
    }
    h.codecWord = w;
    h.familyCode = family;
    h.headerBytes = pos;
    h.status = h.rateTagSeen ? HeaderStatus::kOk : HeaderStatus::kNoRateTag;
    return h;
  }
}

}  // namespace orla
