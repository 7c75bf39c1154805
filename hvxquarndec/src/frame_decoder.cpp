#include "frame_decoder.h"

#include <cstdint>
#include <cstring>

#include "coefficients.h"
#include "quant_tables.h"

namespace quarn {

std::int16_t Requantise(std::uint32_t code, int cls) {
  const QuantClass& q = kQuantClasses[cls];
  const std::uint32_t msb = 1u << (q.nb - 1);
  std::uint32_t v = ((code & msb) ? 0u : 0x8000u) + ((code & (msb - 1)) << (16 - q.nb)) + static_cast<std::uint32_t>(q.d);
  const auto sv = static_cast<std::int16_t>(v & 0xFFFF);
  const std::int32_t r = (sv * q.c) >> 14;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(r & 0xFFFF));
}

void FrameDecoder::Reset() {
  history[0].Clear();
  history[1].Clear();
  std::memset(allocation, 0, sizeof allocation);
  std::memset(selection, 0, sizeof selection);
  std::memset(scaleIndex, 0, sizeof scaleIndex);
  std::memset(codes, 0, sizeof codes);
  std::memset(scaled, 0, sizeof scaled);
  reader.Reset();
}

bool FrameDecoder::NextHeader() {
  SyncSearch(reader, header);
  ParseHeader(reader, header);
  return reader.endFlag == 0;
}

bool FrameDecoder::ChooseAndReadSideInfo() {
  choice = ChooseTable(header, reader.mask != 0);
  if (!choice.ok) {
    // Nothing after an undecodable frame can be trusted: end the stream.
    reader.endFlag = 1;
    return false;
  }
  const int channels = choice.channels, limit = choice.limit, bound = choice.bound;
  const SubbandAlloc* bands = choice.table->subbands;
  if (header.protection) reader.Read(16);

  std::memset(allocation, 0, sizeof allocation);
  for (int sb = 0; sb < bound; ++sb)
    for (int ch = 0; ch < channels; ++ch) allocation[ch][sb] = bands[sb].classes[reader.Read(bands[sb].nbal)];
  for (int sb = bound; sb < limit; ++sb) {
    std::uint8_t cls = bands[sb].classes[reader.Read(bands[sb].nbal)];
    allocation[0][sb] = cls;
    if (channels == 2) allocation[1][sb] = cls;
  }

  std::memset(selection, 0, sizeof selection);
  for (int sb = 0; sb < limit; ++sb)
    for (int ch = 0; ch < channels; ++ch)
      if (allocation[ch][sb]) selection[ch][sb] = static_cast<std::uint8_t>(reader.Read(2));

  std::memset(scaleIndex, 63, sizeof scaleIndex);
  for (int sb = 0; sb < limit; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      if (!allocation[ch][sb]) continue;
      std::uint8_t* s0 = &scaleIndex[ch][0][sb];
      std::uint8_t* s1 = &scaleIndex[ch][1][sb];
      std::uint8_t* s2 = &scaleIndex[ch][2][sb];
      switch (selection[ch][sb]) {
        case 0:
          *s0 = static_cast<std::uint8_t>(reader.Read(6));
          *s1 = static_cast<std::uint8_t>(reader.Read(6));
          *s2 = static_cast<std::uint8_t>(reader.Read(6));
          break;
        case 1:
          *s0 = *s1 = static_cast<std::uint8_t>(reader.Read(6));
          *s2 = static_cast<std::uint8_t>(reader.Read(6));
          break;
        case 2:
          *s0 = *s1 = *s2 = static_cast<std::uint8_t>(reader.Read(6));
          break;
        default:
          *s0 = static_cast<std::uint8_t>(reader.Read(6));
          *s1 = *s2 = static_cast<std::uint8_t>(reader.Read(6));
          break;
      }
    }
  }
  return true;
}

void FrameDecoder::ReadGranule() {
  const int channels = choice.channels, limit = choice.limit, bound = choice.bound;
  std::memset(codes, 0, sizeof codes);
  for (int sb = 0; sb < limit; ++sb) {
    const int readChannels = sb < bound ? channels : 1;
    for (int ch = 0; ch < readChannels; ++ch) {
      const int cls = allocation[ch][sb];
      if (cls == 0) continue;
      const QuantClass& q = kQuantClasses[cls];
      if (q.grouped) {
        std::uint32_t word = reader.Read(q.codewordBits);
        for (int s = 0; s < 3; ++s) {
          codes[ch][s][sb] = static_cast<std::uint16_t>(word % q.levels);
          word /= q.levels;
        }
      } else {
        for (int s = 0; s < 3; ++s) codes[ch][s][sb] = static_cast<std::uint16_t>(reader.Read(q.nb));
      }
    }
    if (channels == 2 && sb >= bound)
      for (int s = 0; s < 3; ++s) codes[1][s][sb] = codes[0][s][sb];
  }
}

void FrameDecoder::ScaleGranule(int part) {
  const int channels = choice.channels, limit = choice.limit;
  std::memset(scaled, 0, sizeof scaled);
  for (int ch = 0; ch < channels; ++ch) {
    for (int sb = 0; sb < limit; ++sb) {
      const int cls = allocation[ch][sb];
      if (cls == 0) continue;
      const std::int32_t sf = ScaleFactors()[scaleIndex[ch][part][sb]];
      for (int s = 0; s < 3; ++s) {
        std::int32_t t = (Requantise(codes[ch][s][sb], cls) * sf) >> 15;
        scaled[ch][s][sb] = static_cast<std::int16_t>(t > 32767 ? 32767 : (t < -32768 ? -32768 : t));
      }
    }
  }
}

bool FrameDecoder::Walk() {
  if (!NextHeader()) return false;
  if (!ChooseAndReadSideInfo()) return false;
  for (int g = 0; g < 12; ++g) ReadGranule();
  return true;
}

int FrameDecoder::Decode() {
  if (!NextHeader()) return -1;
  if (!ChooseAndReadSideInfo()) return -1;
  const int channels = choice.channels;
  std::int16_t* out = frame;
  alignas(16) std::int16_t left[32], right[32];
  for (int g = 0; g < 12; ++g) {
    ReadGranule();
    ScaleGranule(g / 4);
    for (int k = 0; k < 3; ++k) {
      if (channels == 1) {
        SynthesizeBlock(history[0], scaled[0][k], out);
        out += 32;
      } else {
        SynthesizeBlock(history[0], scaled[0][k], left);
        SynthesizeBlock(history[1], scaled[1][k], right);
        for (int i = 0; i < 32; ++i) {
          out[2 * i] = left[i];
          out[2 * i + 1] = right[i];
        }
        out += 64;
      }
    }
  }
  if (framesRemaining > INT32_MIN) --framesRemaining;
  return 1152 * channels;
}

}  // namespace quarn
