// Frame decoder: envelope, categorization control, Huffman-coded vectors
// with noise fill, read one bit at a time.
#include "categorize.h"
#include "fixed_point.h"
#include "g7221.h"
#include "tables.h"

namespace g7221 {

using namespace fx;
namespace tb = tables;

namespace {

// Turns one frame of bits into scaled transform coefficients plus the shift that goes with them.
// The order of reads is fixed: the envelope gives region powers and deviations, the control bits
// follow, and the bits then left determine the categories through Categorize. Each region is then
// Huffman-decoded, noise-filled or both. FrameBits tracks the budget throughout, so DecodeFrame
// can leave the source at the next frame. The noise seeds in DecoderState carry over between
// frames.
constexpr int kRegionSize = tb::kRegionSize;
constexpr int kLastCategory = tb::kNumCategories - 1;

using DecoderTree = const std::int16_t (*)[2];
const DecoderTree kTrees[kLastCategory] = {
    tb::mlt_decoder_tree_category_0, tb::mlt_decoder_tree_category_1,
    tb::mlt_decoder_tree_category_2, tb::mlt_decoder_tree_category_3,
    tb::mlt_decoder_tree_category_4, tb::mlt_decoder_tree_category_5,
    tb::mlt_decoder_tree_category_6,
};

int ClampPowerIndex(int i) {
  return i < 0 ? 0 : (i >= tb::kRegionPowerTableSize ? tb::kRegionPowerTableSize - 1 : i);
}

// Counts what is read so that the frame's remaining bits can be skipped.
class FrameBits {
 public:
  // The budget is not enforced here: Next reads on even when left_ goes below zero, so callers
  // that must stop check left() first.
  FrameBits(BitSource& src, int bits) : src_(src), left_(bits) {}
  int Next() {
    --left_;
    ++read_;
    return src_.NextBit() & 1;
  }
  int left() const { return left_; }
  int read() const { return read_; }

 private:
  BitSource& src_;
  int left_;
  int read_ = 0;
};

// The seeds form a four-word delay line: the new word is the low 16 bits of newest plus oldest,
// with 1 added if negative.
i16 NextRandom(i16* seeds) {
  i16 word = ExtractL(LAdd(seeds[0], seeds[3]));
  if (word < 0) word = Add(word, 1);
  seeds[3] = seeds[2];
  seeds[2] = seeds[1];
  seeds[1] = seeds[0];
  seeds[0] = word;
  return word;
}

// Gives the region standard deviations and returns the magnitude shift.
i16 DecodeEnvelope(FrameBits& in, int regions, i16* power, i16* deviation) {
  i16 first = 0;
  for (int i = 0; i < 5; ++i) first = static_cast<i16>((first << 1) | in.Next());
  power[0] = Sub(first, tb::kEsfAdjustmentToRmsIndex);
  for (int r = 1; r < regions; ++r) {
    int node = 0;
    do {
      // Positive entries are inner nodes; zero or a negative entry is a leaf holding the negated
      // symbol.
      node = tb::differential_region_power_decoder_tree[r][node][in.Next()];
    } while (node > 0);
    // Each power is coded as a difference from the region before, so regions must be decoded in
    // order.
    power[r] = ExtractL(LAdd(LAdd(power[r - 1], -node), tb::kDrpDiffMin));
  }
  i16 sum = 0;
  int peak = 0;
  for (int r = 0; r < regions; ++r) {
    const int i = ClampPowerIndex(power[r] + tb::kRegionPowerTableNumNegatives);
    if (i > peak) peak = i;
    sum = Add(sum, tb::int_region_standard_deviation_table[i]);
  }
  int shift = 9;
  // Each step down halves the sum and takes 2 off the peak index. With a small sum, a peak of 40
  // needs six steps to reach 28, giving shift 3. The lowest possible result is -1.
  while (shift >= 0 && (sum >= 8 || peak > 28)) {
    --shift;
    sum = static_cast<i16>(sum >> 1);
    peak -= 2;
  }
  // Builds the shift into the deviations by moving two table entries per step, so shift 3 looks up
  // six entries higher.
  const int offset = tb::kRegionPowerTableNumNegatives + 2 * shift;
  for (int r = 0; r < regions; ++r) {
    deviation[r] = tb::int_region_standard_deviation_table[ClampPowerIndex(power[r] + offset)];
  }
  return static_cast<i16>(shift);
}

// The factor table is indexed from category 5, so lower categories must not get here. Each half
// region draws one random word even if nothing is filled, which keeps the seed sequence
// independent of the coefficients.
void NoiseFill(i16* x, i16 deviation, int category, i16* seeds, bool onlyZeros) {
  const i16 pos = Mult(deviation, tb::noise_fill_factor[category - 5]);
  const i16 neg = Negate(pos);
  for (int half = 0; half < 2; ++half) {
    i16 word = NextRandom(seeds);
    for (int j = 0; j < kRegionSize / 2; ++j, ++x) {
      if (onlyZeros && *x != 0) continue;
      *x = (word & 1) ? pos : neg;
      // Reached only for filled coefficients, so skipped ones use up no sign bit.
      word = static_cast<i16>(word >> 1);
    }
  }
}

// Decodes the Huffman vectors of one region; false when the frame's bits
// run out first.
bool DecodeRegion(FrameBits& in, int category, i16 deviation, i16* x) {
  const DecoderTree tree = kTrees[category];
  const int dim = tb::vector_dimension[category];
  const int vectors = tb::number_of_vectors[category];
  const i16 binsPlusOne = static_cast<i16>(tb::max_bin[category] + 1);
  const i16 inverse = tb::max_bin_plus_one_inverse[category];
  const std::int16_t* centroid = tb::mlt_quant_centroid[category];
  for (int v = 0; v < vectors; ++v) {
    int node = 0;
    do {
      if (in.left() <= 0) return false;
      node = tree[node][in.Next()];
    } while (node > 0);
    i16 index = static_cast<i16>(-node);
    int levels[tb::kMaxVectorDimension];
    int signCount = 0;
    for (int j = dim - 1; j >= 0; --j) {
      // The index packs the levels as digits in base binsPlusOne, last level lowest. Multiplying
      // by the inverse stands in for division: in base 4 with two levels, 14 gives level 2, then
      // 3.
      const i16 q = Mult(index, inverse);
      levels[j] = index - q * binsPlusOne;
      index = q;
      if (levels[j] != 0) ++signCount;
    }
    if (in.left() < signCount) return false;
    int signs = 0;
    for (int j = 0; j < signCount; ++j) signs = (signs << 1) | in.Next();
    // Signs were read first-to-highest, so the mask starts at the top bit. A set bit means
    // positive.
    int bit = signCount > 0 ? 1 << (signCount - 1) : 0;
    for (int j = 0; j < dim; ++j) {
      i16 value = ExtractL(LMult0(deviation, centroid[levels[j]]) >> 12);
      if (value != 0) {
        if ((signs & bit) == 0) value = Negate(value);
        // Moves on only for a nonzero scaled value; a level that scales to zero leaves its sign
        // bit to the next value.
        bit >>= 1;
      }
      *x++ = value;
    }
  }
  return true;
}

}  // namespace

void ResetDecoder(DecoderState& state, int frameLength) {
  state = DecoderState{};
  // Any length but the 640 mode's falls back to the 320 mode's.
  state.frameLength = frameLength == kMode640.frameLength ? kMode640.frameLength : kMode320.frameLength;
}

std::int16_t DecodeFrame(BitSource& bits, int bitsPerFrame, int regions, DecoderState& state,
                         std::int16_t* coefs) {
  const FrameLayout layout = LayoutFor(regions);
  // LayoutFor may replace an unexpected region count, so the layout's value is used from here on.
  regions = layout.regions;
  FrameBits in(bits, bitsPerFrame);

  i16 power[kMaxRegions];
  i16 deviation[kMaxRegions];
  const i16 magShift = DecodeEnvelope(in, regions, power, deviation);
  int control = 0;
  for (int i = 0; i < layout.controlBits; ++i) control = (control << 1) | in.Next();

  i16 categories[kMaxRegions];
  i16 balances[kMaxBalances];
  // left() must be taken after the control bits and before any region, since the allocation
  // depends on this exact count.
  Categorize(in.left(), layout, power, categories, balances);
  // The control value says how many balance steps to apply: 3 moves the regions in balances[0] to
  // balances[2] one category coarser each.
  for (int c = 0; c < control; ++c) {
    i16& cat = categories[balances[c]];
    if (cat < kLastCategory) ++cat;
  }

  bool outOfBits = false;
  for (int r = 0; r < regions; ++r) {
    // Categorize can leave a category below zero. Clamping comes after the steps, so -1 stepped
    // once becomes 0, not 1.
    int category = categories[r] < 0 ? 0 : categories[r];
    i16* x = coefs + r * kRegionSize;
    if (category < kLastCategory && !outOfBits) {
      if (!DecodeRegion(in, category, deviation[r], x)) {
        // Out of bits: this region and all later ones become noise only.
        outOfBits = true;
      }
    }
    // The full noise fill overwrites whatever the failed region had already written.
    if (outOfBits) category = kLastCategory;
    if (category == 5 || category == 6) {
      // These coarse categories quantize many coefficients to zero; only those gaps get noise.
      NoiseFill(x, deviation[r], category, state.seeds, true);
    } else if (category == kLastCategory) {
      NoiseFill(x, deviation[r], category, state.seeds, false);
    }
  }
  // Consumes the unread bits so that the next call starts on its own frame.
  for (int left = bitsPerFrame - in.read(); left > 0; --left) bits.NextBit();

  // The regions do not cover the top of the spectrum, so it is cleared here.
  for (int i = layout.validCoefs; i < layout.frameLength; ++i) coefs[i] = 0;
  return magShift;
}

}  // namespace g7221
