/*
 * Builds a segment's parameter record from a codec code and options, of which only the low byte
 * counts: 0x100 leaves silence compression off.
 */
#include "segment_params.h"

#include "codec_codes.h"

namespace orla {

SegmentParams MakeSegmentParams(std::int32_t codecCode, std::uint32_t options) {
  SegmentParams p;
  p.codecCode = codecCode;
  p.codecIndex = codecCode + 15;
  const std::int32_t low = static_cast<std::int32_t>(options & 0xFF);
  p.silenceOn = low;
  p.silenceOff = low == 0 ? 1 : 0;
  if (const CodecCodeEntry* e = FindCodecCode(codecCode)) p.familyCode = e->familyCode;
  return p;
}

}  // namespace orla
