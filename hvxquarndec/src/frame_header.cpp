/*
 * Finds the next frame header, unpacks it and derives the sample rate and bit rate from its
 * fields. SyncSearch stops just after the 12 sync bits. ParseHeader must follow at once, because
 * it reads the next 20 bits in order and needs the last sync bit to tell the version.
 */
#include "frame_header.h"

namespace quarn {

int SyncSearch(BitReader& reader, FrameHeader& header) {
  // Frames start on byte boundaries: at phase 3, 5 bits are dropped.
  if (reader.bitPhase != 0) reader.Read(8 - reader.bitPhase);
  std::uint32_t w = reader.Read(12);
  for (;;) {
    // The lowest bit is left out of the test since it tells MPEG-2 from MPEG-2.5.
    if ((w & 0xFFE) == 0xFFE) break;
    if (reader.endFlag) break;
    if ((w & 0xE1F) == 0xE1F) {
      reader.Read(4);
      reader.Read(16);
      w = reader.Read(12);
      if ((w & 0xFFE) == 0xFFE) break;
    }
    // Moves on by one byte: bits read as 00 FF FD give 0x00F, then 0x0FFF, whose low 12 bits
    // match.
    w = ((w & 0xFF) << 8) | reader.Read(8);
  }
  header.syncLastBit = static_cast<std::uint16_t>(w & 1);
  return reader.endFlag ? 0 : 1;
}

void ParseHeader(BitReader& reader, FrameHeader& h) {
  if (reader.endFlag) return;
  auto field = [&reader](int bits, auto store) {
    std::uint32_t v = reader.Read(bits);
    // A field cut off by the end of the stream is not stored.
    if (!reader.endFlag) store(static_cast<std::uint16_t>(v));
  };
  field(1, [&h](std::uint16_t id) {
    if (id) {
      h.version = kMpeg1;
      h.lowSamplingRate = 0;
    } else {
      h.lowSamplingRate = 1;
      h.version = h.syncLastBit ? kMpeg2 : kMpeg25;
    }
  });
  field(2, [&h](std::uint16_t v) { h.layer = static_cast<std::uint16_t>(4 - v); });
  // A 0 bit means that a check word follows the header, hence the inversion.
  field(1, [&h](std::uint16_t v) { h.protection = v ? 0 : 1; });
  field(4, [&h](std::uint16_t v) { h.bitRateIndex = v; });
  field(2, [&h](std::uint16_t v) { h.sampleRateIndex = v; });
  field(1, [&h](std::uint16_t v) { h.padding = v; });
  field(1, [&h](std::uint16_t v) { h.privateBit = v; });
  field(2, [&h](std::uint16_t v) { h.mode = v; });
  field(2, [&h](std::uint16_t v) { h.modeExtension = v; });
  field(1, [&h](std::uint16_t v) { h.copyright = v; });
  field(1, [&h](std::uint16_t v) { h.original = v; });
  field(2, [&h](std::uint16_t v) { h.emphasis = v; });
}

std::int32_t SampleRate(const FrameHeader& h) {
  static constexpr std::int32_t kBase[4] = {44100, 48000, 32000, 0};
  std::int32_t base = kBase[h.sampleRateIndex & 3];
  if (h.version == kMpeg1) return base;
  // 44100 becomes 22050 for MPEG-2 and 11025 for MPEG-2.5; index 3 stays 0.
  return h.version == kMpeg2 ? base / 2 : base / 4;
}

std::int32_t BitRateKbps(const FrameHeader& h) {
  static constexpr std::int32_t kMpeg1Rates[16] = {0,   32,  48,  56,  64,  80,  96,  112,
                                                   128, 160, 192, 224, 256, 320, 384, 0};
  static constexpr std::int32_t kLsfRates[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  return (h.version == kMpeg1 ? kMpeg1Rates : kLsfRates)[h.bitRateIndex & 15];
}

}  // namespace quarn
