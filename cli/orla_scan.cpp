/*
 * Counts an ORLA file's segments, frames and marks without decoding any sound. ScanOrla reads a
 * rate bit for the segment, then goes frame by frame: a mark slot where one is due, then either a
 * silent frame, which takes no bits, or a coded frame, whose bits are read and dropped. Running
 * out of data ends the scan with complete set to false. OrlaSeconds turns the frame counts into
 * time.
 */
#include "cli/orla_scan.h"

#include "halvicodec/bit_reader.h"
#include "halvicodec/codec_codes.h"
#include "halvicodec/mark.h"

namespace cli {

OrlaSummary ScanOrla(const std::vector<std::uint8_t>& bytes, const orla::HeaderInfo& header) {
  OrlaSummary s;
  s.sampleRate = header.SampleRate();
  s.silenceCompression = (header.codecWord & orla::kCodecWordSilenceOff) == 0;
  const std::int64_t length = static_cast<std::int64_t>(bytes.size());
  std::int64_t position = header.headerBytes;
  const bool wide = s.sampleRate == 32000;
  s.frameLength = wide ? 640 : 320;
  for (int family = header.familyCode; orla::FamilyBaseRate(family) != 0;) {
    orla::BitReader r(bytes.data(), length, position);
    r.Start();
    std::int32_t rate = orla::FamilyBaseRate(family);
    // The first bit of a segment picks the higher rate: 24000 becomes 28000, or 32000 in a wide
    // file.
    if (r.Read(1)) rate += wide ? 8000 : 4000;
    if (s.segments++ == 0) s.bitRate = rate;
    // The rate is shared out over fifty frames a second: 24000 bit/s makes 480 bits a frame.
    const int bits = rate / 50;
    orla::MarkActivation activation;
    family = 0;
    for (std::int64_t f = 0;; ++f) {
      if (f % orla::kMarkSlotPeriod == 0) {
        orla::Mark m;
        if (orla::ReadMarkSlot(r, static_cast<std::int32_t>(f), m)) {
          activation.Carry(m);
          if (m.type != orla::kMarkEnd) ++s.marks;
        }
      }
      activation.Advance(f);
      if (r.Exhausted()) break;
      if (activation.Ended()) {
        family = activation.Data();
        break;
      }
      if (activation.Silent()) {
        ++s.framesSilent;
        continue;
      }
      for (int left = bits; left > 0; left -= 16) r.Read(left < 16 ? left : 16);
      // A frame cut off by the end of the data is not counted.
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

double OrlaSeconds(const OrlaSummary& s) {
  const long long frames = s.framesCoded + s.framesSilent;
  // 100 frames of 320 samples at 16000 Hz make 2 seconds.
  return s.sampleRate > 0 ? static_cast<double>(frames) * s.frameLength / s.sampleRate : 0.0;
}

}  // namespace cli
