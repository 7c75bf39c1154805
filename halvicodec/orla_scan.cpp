/*
 * Walks the segments behind a parsed header, reading rate flags and marks but stepping over coded
 * frames, to count both and work out the playing time. Each end mark names the coding of the next
 * segment; the walk stops at a code with no base rate or when the input runs out.
 */
#include "halvicodec/orla_scan.h"

#include "halvicodec/bit_reader.h"
#include "halvicodec/codec_codes.h"
#include "halvicodec/mark.h"

namespace orla {

ScanSummary ScanSegments(const std::vector<std::uint8_t>& bytes, const HeaderInfo& header) {
  ScanSummary s;
  s.sampleRate = header.SampleRate();
  s.silenceCompression = (header.codecWord & kCodecWordSilenceOff) == 0;
  const std::int64_t length = static_cast<std::int64_t>(bytes.size());
  std::int64_t position = header.headerBytes;
  const bool wide = s.sampleRate == 32000;
  s.frameLength = wide ? 640 : 320;
  for (int family = header.familyCode; FamilyBaseRate(family) != 0;) {
    BitReader r(bytes.data(), length, position);
    r.Start();
    std::int32_t rate = FamilyBaseRate(family);
    if (r.Read(1)) rate += wide ? 8000 : 4000;
    if (s.segments++ == 0) s.bitRate = rate;
    const int bits = rate / 50;
    MarkActivation activation;
    family = 0;
    for (std::int64_t f = 0;; ++f) {
      if (f % kMarkSlotPeriod == 0) {
        Mark m;
        if (ReadMarkSlot(r, static_cast<std::int32_t>(f), m)) {
          activation.Carry(m);
          if (m.type != kMarkEnd) ++s.marks;
        }
      }
      activation.Advance(f);
      // Tested before Ended, so an end mark read past the input does not pass for a proper ending.
      if (r.Exhausted()) break;
      if (activation.Ended()) {
        family = activation.Data();
        break;
      }
      if (activation.Silent()) {
        ++s.framesSilent;
        continue;
      }
      // A frame of 480 bits is skipped in 30 reads of 16.
      for (int left = bits; left > 0; left -= 16) r.Read(left < 16 ? left : 16);
      if (r.Exhausted()) break;
      ++s.framesCoded;
    }
    if (r.Exhausted()) {
      s.complete = false;
      break;
    }
  }
  return s;
}

double SummarySeconds(const ScanSummary& s) {
  const long long frames = s.framesCoded + s.framesSilent;
  // 100 frames of 320 samples at 16000 Hz make 2 seconds.
  return s.sampleRate > 0 ? static_cast<double>(frames) * s.frameLength / s.sampleRate : 0.0;
}

}  // namespace orla
