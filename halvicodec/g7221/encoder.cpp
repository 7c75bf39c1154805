// Frame encoder: region power envelope, categorization, scalar quantized
// vector Huffman coding of the regions, and packing into 16-bit words.
#include <cstring>

#include "categorize.h"
#include "fixed_point.h"
#include "g7221.h"
#include "tables.h"

namespace g7221 {

using namespace fx;
namespace tb = tables;

namespace {

constexpr int kRegionSize = tb::kRegionSize;
constexpr int kLastCategory = tb::kNumCategories - 1;
// Each region codes into 4 words at 4 * region; a long region runs on into
// the following region's words, which the bit packing then reads back, so
// the layout is kept as it is. The slack takes the last region's overrun.
constexpr int kWordsPerRegion = 4;
constexpr int kRegionWordSlack = 8;

struct HuffmanSet {
  const std::int16_t* bitCounts;
  const std::uint16_t* codes;
};
const HuffmanSet kHuffman[kLastCategory] = {
    {tb::mlt_sqvh_bitcount_category_0, tb::mlt_sqvh_code_category_0},
    {tb::mlt_sqvh_bitcount_category_1, tb::mlt_sqvh_code_category_1},
    {tb::mlt_sqvh_bitcount_category_2, tb::mlt_sqvh_code_category_2},
    {tb::mlt_sqvh_bitcount_category_3, tb::mlt_sqvh_code_category_3},
    {tb::mlt_sqvh_bitcount_category_4, tb::mlt_sqvh_code_category_4},
    {tb::mlt_sqvh_bitcount_category_5, tb::mlt_sqvh_code_category_5},
    {tb::mlt_sqvh_bitcount_category_6, tb::mlt_sqvh_code_category_6},
};

int ClampPowerIndex(int i) {
  return i < 0 ? 0 : (i >= tb::kRegionPowerTableSize ? tb::kRegionPowerTableSize - 1 : i);
}

struct Envelope {
  i16 power[kMaxRegions];       // quantized region power indices
  std::uint16_t code[kMaxRegions];
  std::uint8_t length[kMaxRegions];
  int bits;
};

void ComputeEnvelope(const i16* coefs, i16 magShift, int regions, Envelope& env) {
  i16* power = env.power;
  for (int r = 0; r < regions; ++r) {
    const i16* x = coefs + r * kRegionSize;
    // Squares only add, so saturating each step equals clamping the total.
    i64 total = 0;
    for (int j = 0; j < kRegionSize; ++j) total += i32{x[j]} * x[j];
    i32 energy = total > INT32_MAX ? INT32_MAX : static_cast<i32>(total);
    i16 shift = 0;
    while ((energy & 0x7fff0000) > 0) {
      energy >>= 1;
      shift = Add(shift, 1);
    }
    while (LSub(energy, 32767) <= 0 && Add(shift, 15) >= 0) {
      energy = LShl(energy, 1);
      --shift;
    }
    energy >>= 1;
    // 28963: the region size times the square root of two.
    if (LSub(energy, 28963) >= 0) shift = Add(shift, 1);
    i32 index = LSub(shift, LShl(magShift, 1));
    index = LAdd(35, index);
    index = LSub(index, tb::kRegionPowerTableNumNegatives);
    power[r] = ExtractL(index);
  }
  // Raise valleys so that every peak can still be reached differentially.
  for (int r = regions - 2; r >= 0; --r) {
    const i16 floor = Sub(power[r + 1], tb::kDrpDiffMax);
    if (power[r] < floor) power[r] = floor;
  }
  const i16 esf = tb::kEsfAdjustmentToRmsIndex;
  const i16 firstMin = static_cast<i16>(1 - esf), top = static_cast<i16>(31 - esf);
  if (power[0] < firstMin) power[0] = firstMin;
  if (power[0] > top) power[0] = top;
  env.code[0] = static_cast<std::uint16_t>(Add(power[0], esf));
  env.length[0] = 5;
  env.bits = 5;
  const i16 otherMin = static_cast<i16>(-8 - esf);
  for (int r = 1; r < regions; ++r) {
    if (power[r] < otherMin) power[r] = otherMin;
    if (power[r] > top) power[r] = top;
  }
  for (int r = 1; r < regions; ++r) {
    int diff = Sub(power[r], power[r - 1]);
    if (diff < tb::kDrpDiffMin) diff = tb::kDrpDiffMin;
    diff -= tb::kDrpDiffMin;
    if (diff >= tb::kDiffRegionPowerLevels) diff = tb::kDiffRegionPowerLevels - 1;
    power[r] = Add(Add(power[r - 1], static_cast<i16>(diff)), tb::kDrpDiffMin);
    env.length[r] = static_cast<std::uint8_t>(tb::differential_region_power_bits[r][diff]);
    env.code[r] = tb::differential_region_power_codes[r][diff];
    env.bits += env.length[r];
  }
}

// Quantizes and Huffman-codes one region; returns its bit count. The bits
// go MSB first into consecutive 32-bit words.
int CodeRegion(int category, int powerIndex, const i16* x, std::uint32_t* words) {
  const int dim = tb::vector_dimension[category];
  const int vectors = tb::number_of_vectors[category];
  const i16 kmax = tb::max_bin[category];
  const i16 kmaxPlusOne = static_cast<i16>(kmax + 1);
  const HuffmanSet& huff = kHuffman[category];

  i32 acc = LMult(tb::step_size_inverse_table[category],
                  tb::standard_deviation_inverse_table[ClampPowerIndex(powerIndex)]);
  acc = LAdd(acc >> 1, 4096) >> 13;
  const i16 lowBits = static_cast<i16>(acc & 3);
  const i16 scale = ExtractL(acc >> 2);
  const i16 deadZone = tb::int_dead_zone[category];
  const i16 deadZoneLow = tb::int_dead_zone_low_bits[category];

  std::uint32_t current = 0;
  int free = 32;
  int total = 0;
  for (int v = 0; v < vectors; ++v) {
    int index = 0;
    int signs = 0;
    int nonZero = 0;
    for (int j = 0; j < dim; ++j, ++x) {
      const i16 mag = Abs(*x);
      i32 q = LMult(mag, scale) >> 1;
      // The step's low bits are applied with 16-bit wrap-around.
      i16 fine = static_cast<i16>(LMult(mag, lowBits));
      fine = static_cast<i16>(fine >> 1);
      fine = static_cast<i16>(LAdd(fine, deadZoneLow));
      fine = static_cast<i16>(fine >> 2);
      q = LAdd(q, deadZone);
      q = LAdd(q, fine) >> 13;
      i16 k = ExtractL(q);
      if (k != 0) {
        ++nonZero;
        signs <<= 1;
        if (*x > 0) signs += 1;
        if (k > kmax) k = kmax;
      }
      index = index * kmaxPlusOne + k;
    }
    const int length = huff.bitCounts[index] + nonZero;
    total += length;
    const std::uint32_t code = (std::uint32_t{huff.codes[index]} << nonZero) + static_cast<std::uint32_t>(signs);
    const int room = free - length;
    if (room >= 0) {
      current += code << room;
      free = room;
    } else {
      current += code >> -room;
      *words++ = current;
      free = 32 + room;
      current = code << free;
    }
  }
  *words = current;
  return total;
}

int CodeRegionIfAny(int category, int powerIndex, const i16* coefs, int region,
                    std::uint32_t* words) {
  if (category < 0) category = 0;
  if (category >= kLastCategory) return 0;
  return CodeRegion(category, powerIndex, coefs + region * kRegionSize,
                    words + region * kWordsPerRegion);
}

// Writes bits MSB first into 16-bit words, stopping at the frame's end.
class WordPacker {
 public:
  WordPacker(std::uint16_t* words, int bits) : words_(words), limit_(bits) {}
  // Appends the low `count` bits of value (count <= 32).
  void Put(std::uint32_t value, int count) {
    if (count > limit_ - used_) {
      value >>= count - (limit_ - used_);
      count = limit_ - used_;
    }
    if (count <= 0) return;
    acc_ = (acc_ << count) | (value & (count == 32 ? 0xFFFFFFFFu : (1u << count) - 1));
    pending_ += count;
    used_ += count;
    while (pending_ >= 16) {
      pending_ -= 16;
      *words_++ = static_cast<std::uint16_t>(acc_ >> pending_);
    }
  }
  // Fills the rest of the frame with ones.
  void FillOnes() {
    while (used_ < limit_) Put(0xFFFFFFFFu, limit_ - used_ > 32 ? 32 : limit_ - used_);
  }
  bool full() const { return used_ >= limit_; }

 private:
  std::uint16_t* words_;
  int limit_;
  int used_ = 0;
  std::uint64_t acc_ = 0;
  int pending_ = 0;
};

}  // namespace

void EncodeFrame(int bitsPerFrame, int regions, const std::int16_t* coefs, std::int16_t magShift,
                 std::uint16_t* words) {
  const FrameLayout layout = LayoutFor(regions);
  regions = layout.regions;
  i16 x[kMaxFrameLength];
  std::memcpy(x, coefs, sizeof(i16) * static_cast<std::size_t>(layout.frameLength));

  Envelope env;
  ComputeEnvelope(x, magShift, regions, env);
  const int available = bitsPerFrame - env.bits - layout.controlBits;

  i16 categories[kMaxRegions];
  i16 balances[kMaxBalances];
  Categorize(available, layout, env.power, categories, balances);

  // Power indices relative to the block scaling; very loud regions are
  // scaled down so that the quantizer tables cover them.
  i16 power[kMaxRegions];
  const i16 offset = Add(Shl(magShift, 1), tb::kRegionPowerTableNumNegatives);
  for (int r = 0; r < regions; ++r) {
    power[r] = Add(env.power[r], offset);
    const i16 n = static_cast<i16>(Sub(power[r], 39) >> 1);
    if (n > 0) {
      i16* p = x + r * kRegionSize;
      for (int i = 0; i < kRegionSize; ++i) {
        i32 v = LAdd(LShl(p[i], 16), 32768);
        p[i] = ExtractL(LShr(LShr(v, n), 16));
      }
      power[r] = Sub(power[r], Shl(n, 1));
    }
  }

  std::uint32_t regionWords[kWordsPerRegion * kMaxRegions + kRegionWordSlack] = {};
  int regionBits[kMaxRegions] = {};
  int control = layout.controlPossibilities / 2 - 1;
  for (int c = 0; c < control; ++c) categories[balances[c]] = Add(categories[balances[c]], 1);
  int total = 0;
  for (int r = 0; r < regions; ++r) {
    regionBits[r] = CodeRegionIfAny(categories[r], power[r], x, r, regionWords);
    total += regionBits[r];
  }
  auto recode = [&](int r) {
    total -= regionBits[r];
    regionBits[r] = CodeRegionIfAny(categories[r], power[r], x, r, regionWords);
    total += regionBits[r];
  };
  while (total < available && control > 0) {
    --control;
    const int r = balances[control];
    categories[r] = Sub(categories[r], 1);
    recode(r);
  }
  while (total > available && control < layout.controlPossibilities - 1) {
    const int r = balances[control];
    categories[r] = Add(categories[r], 1);
    recode(r);
    ++control;
  }

  WordPacker out(words, bitsPerFrame);
  for (int r = 0; r < regions; ++r) out.Put(env.code[r], env.length[r]);
  out.Put(static_cast<std::uint32_t>(control), layout.controlBits);
  // A frame can fill up inside a region: room is checked for every word.
  for (int r = 0; r < regions && !out.full(); ++r) {
    const std::uint32_t* w = regionWords + r * kWordsPerRegion;
    for (int left = regionBits[r]; left > 0 && !out.full(); left -= 32, ++w) {
      if (left >= 32) {
        out.Put(*w, 32);
      } else {
        out.Put(*w >> (32 - left), left);
      }
    }
  }
  out.FillOnes();
}

}  // namespace g7221
