/*
 * Keeps one decoder state for the process, built on first use, and opens, rewinds and closes its
 * stream. Opening rewinds through Restart, then probes one frame header for the format.
 */
#include "decoder_state.h"

#include "platform/byte_order.h"

namespace quarn {

QuarnDecoderState& State() {
  static QuarnDecoderState state;
  return state;
}

std::int32_t Restart() {
  QuarnDecoderState& s = State();
  s.openResult = 0;
  s.segmentStartPending = 1;
  s.abFileStartPending = 1;
  s.abHeaderPresent = 0;
  if (s.streamFile.IsOpen()) {
    s.streamFile.Seek(0);
    std::uint8_t b[2] = {0, 0};
    if (s.streamFile.Read(b, 2) == 2 && plat::LoadLe16(b) == kABMagic) {
      s.streamFile.Seek(kABHeaderBytes);
      s.abHeaderPresent = 1;
    } else {
      s.streamFile.Seek(0);
    }
  }
  s.decoder.Reset();
  s.decoder.reader.mask = kStreamMask;
  // The 18 skipped header bytes count as 18 x 8 = 144 consumed bits.
  if (s.abHeaderPresent) s.decoder.reader.totalBits = 144;
  return s.abHeaderPresent;
}

std::int32_t OpenStream(const std::string& path) {
  QuarnDecoderState& s = State();
  if (!s.streamFile.Open(path)) return -1;
  Restart();
  // The first word goes through the marker check, so a file that holds
  // only the end marker has no frame.
  FrameDecoder& d = s.decoder;
  std::int16_t result = 0;
  if (d.NextHeader() && d.header.layer == 2) {
    result = 1;
    s.sampleRate = SampleRate(d.header);
    s.bitRate = BitRateKbps(d.header);
    s.channels = d.header.mode == 3 ? 1 : 2;
  }
  // Stored only here because Restart above cleared it.
  s.openResult = result;
  // Undoes the probe's reading, back to byte 0 even with an A-B header; Restart steps past that.
  s.streamFile.Seek(0);
  d.Reset();
  return result;
}

std::int32_t CloseStream() { return State().streamFile.Close(); }

}  // namespace quarn
