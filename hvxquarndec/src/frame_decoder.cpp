/*
 * Turns one frame of the bit stream into PCM in fixed stages. The header is found first, then the
 * table choice decides how allocation, scale factor selection and scale factors are read; from
 * these, per-frame lists of reads and requantisation terms are prepared. Twelve granules of three
 * samples per subband are then read into codes, scaled and synthesised in blocks of 32 samples.
 * The stages share the member arrays and must run in this order. Walk does the same parsing
 * without scaling or synthesis, which is enough to count frames.
 */
#include "frame_decoder.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "coefficients.h"
#include "quant_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn {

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
  // The check word is read past so that the allocation starts at its own first bit.
  if (header.protection) reader.Read(16);

  std::memset(allocation, 0, sizeof allocation);
  for (int sb = 0; sb < bound; ++sb)
    for (int ch = 0; ch < channels; ++ch) allocation[ch][sb] = bands[sb].classes[reader.Read(bands[sb].nbal)];
  // From bound up, both channels share one allocation field but keep their own selection and scale
  // factors.
  for (int sb = bound; sb < limit; ++sb) {
    std::uint8_t cls = bands[sb].classes[reader.Read(bands[sb].nbal)];
    allocation[0][sb] = cls;
    if (channels == 2) allocation[1][sb] = cls;
  }

  std::memset(selection, 0, sizeof selection);
  for (int sb = 0; sb < limit; ++sb)
    for (int ch = 0; ch < channels; ++ch)
      if (allocation[ch][sb]) selection[ch][sb] = static_cast<std::uint8_t>(reader.Read(2));

  // Scale factor 63 is 0, so an index not read below means silence.
  std::memset(scaleIndex, 63, sizeof scaleIndex);
  for (int sb = 0; sb < limit; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      if (!allocation[ch][sb]) continue;
      std::uint8_t* s0 = &scaleIndex[ch][0][sb];
      std::uint8_t* s1 = &scaleIndex[ch][1][sb];
      std::uint8_t* s2 = &scaleIndex[ch][2][sb];
      // The code tells which of the frame's three parts share a 6-bit factor: 0 reads three, 1
      // shares the first two, 2 uses one throughout and 3 shares the last two.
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

namespace {

// Splits a grouped codeword into its three codes, least significant first.
// Constant divisors let the compiler avoid division instructions.
template <unsigned L>
inline void Degroup(std::uint32_t word, std::uint16_t c[3]) {
  // With L = 3, the word 14 gives 2, 1, 1, since 14 = 2 + 1 x 3 + 1 x 9.
  c[0] = static_cast<std::uint16_t>(word % L);
  word /= L;
  c[1] = static_cast<std::uint16_t>(word % L);
  word /= L;
  c[2] = static_cast<std::uint16_t>(word % L);
}

}  // namespace

void FrameDecoder::PrepareReads() {
  const int channels = choice.channels, limit = choice.limit, bound = choice.bound;
  // ReadGranule does not write subbands without samples, so they need zeros from here.
  std::memset(codes, 0, sizeof codes);
  readCount = 0;
  granuleBits = 0;
  for (int sb = 0; sb < limit; ++sb) {
    const int readChannels = sb < bound ? channels : 1;
    for (int ch = 0; ch < readChannels; ++ch) {
      const int cls = allocation[ch][sb];
      if (cls == 0) continue;
      const QuantClass& q = kQuantClasses[cls];
      SampleRead& r = reads[readCount++];
      r.ch = static_cast<std::uint8_t>(ch);
      r.sb = static_cast<std::uint8_t>(sb);
      r.bits = q.grouped ? q.codewordBits : q.nb;
      r.levels = static_cast<std::uint8_t>(q.grouped ? q.levels : 0);
      r.shared = channels == 2 && sb >= bound;
      // Three samples take one codeword when grouped and three codes otherwise; nb = 16 gives 48
      // bits.
      granuleBits += q.grouped ? q.codewordBits : 3u * q.nb;
    }
  }
}

bool FrameDecoder::TakeSampleBits() {
  // A frame's samples need at most 12 x 64 x 48 / 8 = 4608 bytes. On false, the granules are read
  // from the bit reader instead.
  return bulkReads && reader.TakeBits(12 * granuleBits, bulk, sizeof bulk, &bulkPos);
}

namespace {

// Reads n (1..16) bits at bit position pos of a big-endian byte buffer with
// at least 8 readable bytes from pos / 8 on.
inline std::uint32_t Extract(const std::uint8_t* buf, std::uint32_t& pos, int n) {
  std::uint64_t v;
  std::memcpy(&v, buf + (pos >> 3), sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  // Drops the bits before pos: for pos = 13 the load starts at byte 1 and 5 bits go. n must not be
  // 0, since the last shift would then be by 64.
  v <<= (pos & 7);
  pos += static_cast<std::uint32_t>(n);
  return static_cast<std::uint32_t>(v >> (64 - n));
}

}  // namespace

template <bool kBulk>
void FrameDecoder::ReadGranule() {
  // Local copies keep the reading state in registers while codes are stored.
  BitReader r = reader;
  std::uint32_t pos = bulkPos;
  auto read = [&](int n) -> std::uint32_t {
    if constexpr (kBulk) {
      return Extract(bulk, pos, n);
    } else {
      return r.Read(n);
    }
  };
  for (int i = 0; i < readCount; ++i) {
    const SampleRead& e = reads[i];
    std::uint16_t c[3];
    switch (e.levels) {
      case 0:
        c[0] = static_cast<std::uint16_t>(read(e.bits));
        c[1] = static_cast<std::uint16_t>(read(e.bits));
        c[2] = static_cast<std::uint16_t>(read(e.bits));
        break;
      case 3: Degroup<3>(read(e.bits), c); break;
      case 5: Degroup<5>(read(e.bits), c); break;
      default: Degroup<9>(read(e.bits), c); break;
    }
    for (int s = 0; s < 3; ++s) codes[e.ch][s][e.sb] = c[s];
    if (e.shared)
      for (int s = 0; s < 3; ++s) codes[1][s][e.sb] = c[s];
  }
  // The position is written back so that the next granule continues where this one stopped; the
  // unused source stays as it was.
  if constexpr (kBulk) {
    bulkPos = pos;
  } else {
    reader = r;
  }
}

template void FrameDecoder::ReadGranule<true>();
template void FrameDecoder::ReadGranule<false>();

void FrameDecoder::PrepareTerms() {
  const std::int16_t* sfTable = ScaleFactors().data();
  // Zero terms make unused subbands come out as 0, because C is the last requantisation factor;
  // ScaleGranule can then treat the 32 subbands alike.
  std::memset(termShift, 0, sizeof termShift);
  std::memset(termD, 0, sizeof termD);
  std::memset(termC, 0, sizeof termC);
  std::memset(termSF, 0, sizeof termSF);
  for (int ch = 0; ch < choice.channels; ++ch) {
    for (int sb = 0; sb < choice.limit; ++sb) {
      const int cls = allocation[ch][sb];
      if (cls == 0) continue;
      const RequantTerms t = TermsOf(cls);
      termShift[ch][sb] = t.shift;
      termD[ch][sb] = t.d;
      termC[ch][sb] = t.c;
      for (int part = 0; part < 3; ++part) termSF[ch][part][sb] = sfTable[scaleIndex[ch][part][sb]];
    }
  }
}

// Requantisation and scaling of a whole granule, subbands side by side.
// The scaling needs no limit: |value x SF| >> 15 stays below 32768 since
// SF is at most 32767.
void FrameDecoder::ScaleGranule(int part) {
  for (int ch = 0; ch < choice.channels; ++ch) {
#if defined(__SSE2__)
    // Four steps of eight 16-bit lanes cover the 32 subbands; the aligned loads rely on the
    // alignas(16) of the member arrays.
    for (int q = 0; q < 4; ++q) {
      const __m128i shift = _mm_load_si128(reinterpret_cast<const __m128i*>(termShift[ch]) + q);
      const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(termD[ch]) + q);
      const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(termC[ch]) + q);
      const __m128i sf = _mm_load_si128(reinterpret_cast<const __m128i*>(termSF[ch][part]) + q);
      const __m128i top = _mm_set1_epi16(static_cast<short>(0x8000));
      for (int s = 0; s < 3; ++s) {
        __m128i code = _mm_load_si128(reinterpret_cast<const __m128i*>(codes[ch][s]) + q);
        // For nb = 4, code 10 becomes 10 x 4096 = 0xA000; flipping the top bit gives 0x2000, or
        // 8192 / 32768 = 0.25, before D is added.
        __m128i v = _mm_add_epi16(_mm_xor_si128(_mm_mullo_epi16(code, shift), top), d);
        // (v x C) >> 14 and (r x SF) >> 15, low 16 bits each.
        __m128i r = _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(v, c), 2), _mm_srli_epi16(_mm_mullo_epi16(v, c), 14));
        // Joins the two halves of the 32-bit product so that bits 15 to 30 remain, the same result
        // as the plain path's >> 15.
        __m128i t = _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(r, sf), 1), _mm_srli_epi16(_mm_mullo_epi16(r, sf), 15));
        _mm_store_si128(reinterpret_cast<__m128i*>(scaled[ch][s]) + q, t);
      }
    }
#else
    for (int sb = 0; sb < 32; ++sb) {
      for (int s = 0; s < 3; ++s) {
        const auto r = Requantise(codes[ch][s][sb], RequantTerms{termShift[ch][sb], termD[ch][sb], termC[ch][sb]});
        scaled[ch][s][sb] = static_cast<std::int16_t>((r * termSF[ch][part][sb]) >> 15);
      }
    }
#endif
  }
}

bool FrameDecoder::Walk() {
  if (!NextHeader()) return false;
  if (!ChooseAndReadSideInfo()) return false;
  PrepareReads();
  const bool fromBulk = TakeSampleBits();
  // The samples are read only to move the stream to the next frame; the synthesis history and
  // framesRemaining do not change.
  for (int g = 0; g < 12; ++g) ReadGranule(fromBulk);
  return true;
}

int FrameDecoder::Decode() {
  if (!NextHeader()) return -1;
  if (!ChooseAndReadSideInfo()) return -1;
  const int channels = choice.channels;
  PrepareReads();
  PrepareTerms();
  const bool fromBulk = TakeSampleBits();
  std::int16_t* out = frame;
  alignas(16) std::int16_t left[32], right[32];
  for (int g = 0; g < 12; ++g) {
    ReadGranule(fromBulk);
    // Each scale factor part covers four granules: 0 to 3 use part 0, 4 to 7 part 1 and 8 to 11
    // part 2.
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
  // Whole-stream decoding does not test this count, so it may go below zero; the check stops it
  // from overflowing.
  if (framesRemaining > INT32_MIN) --framesRemaining;
  return 1152 * channels;
}

}  // namespace quarn
