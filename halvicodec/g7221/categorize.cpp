#include "categorize.h"

#include "fixed_point.h"
#include "tables.h"

namespace g7221 {

using namespace fx;
namespace tb = tables;

namespace {

constexpr int kLastCategory = tb::kNumCategories - 1;

int ClampCategory(int c) { return c < 0 ? 0 : (c > kLastCategory ? kLastCategory : c); }

i16 RawCategory(i16 offset, i16 power) {
  return static_cast<i16>(ClampCategory(Shr(Sub(offset, power), 1)));
}

// Binary search for the largest offset whose raw categorization still
// spends at least availableBits - 32 expected bits.
i16 FindOffset(const i16* power, int regions, i16 available) {
  i16 answer = -32;
  i16 delta = 32;
  const i16 target = Sub(available, 32);
  do {
    const i16 trial = Add(answer, delta);
    i16 bits = 0;
    for (int r = 0; r < regions; ++r) bits = Add(bits, ExpectedBits(RawCategory(trial, power[r])));
    if (bits >= target) answer = trial;
    delta = static_cast<i16>(delta >> 1);
  } while (delta > 0);
  return answer;
}

}  // namespace

std::int16_t ExpectedBits(int category) { return tb::expected_bits_table[ClampCategory(category)]; }

FrameLayout LayoutFor(int regions) {
  if (regions == tb::kNumberOfRegions) {
    return {tb::kDctLength, regions, tb::kNumCategorizationControlBits,
            tb::kNumCategorizationControlPossibilities, regions * tb::kRegionSize};
  }
  return {tb::kMaxDctLength, tb::kMaxNumberOfRegions, tb::kMaxNumCategorizationControlBits,
          tb::kMaxNumCategorizationControlPossibilities, tb::kMaxNumberOfRegions * tb::kRegionSize};
}

void Categorize(int availableBits, const FrameLayout& layout, const std::int16_t* power,
                std::int16_t* categories, std::int16_t* balances) {
  const int regions = layout.regions;
  const int possibilities = layout.controlPossibilities;
  i16 available = static_cast<i16>(availableBits);
  // Higher rates spend more bits per region than expected; pretend fewer.
  const i16 frameSize = static_cast<i16>(layout.frameLength);
  if (Sub(available, frameSize) > 0) {
    i16 excess = Sub(available, frameSize);
    excess = ExtractL(LMult0(excess, 5));
    available = Add(static_cast<i16>(excess >> 3), frameSize);
  }
  const i16 offset = FindOffset(power, regions, available);

  i16 generous[kMaxRegions];  // categories stepped towards more bits
  i16 frugal[kMaxRegions];    // categories stepped towards fewer bits
  i16 expected = 0;
  for (int r = 0; r < regions; ++r) {
    generous[r] = frugal[r] = RawCategory(offset, power[r]);
    expected = Add(expected, ExpectedBits(generous[r]));
  }
  i16 maxBits = expected;
  i16 minBits = expected;
  i16 order[2 * (kMaxBalances + 1)];
  int low = possibilities;   // next free slot below, filled downwards
  int high = possibilities;  // next free slot above, filled upwards
  // Regions chosen by an earlier step are reused when no region qualifies.
  int pickGenerous = 0;
  int pickFrugal = 0;
  const i16 twiceAvailable = Shl(available, 1);
  for (int step = 0; step < possibilities - 1; ++step) {
    if (Sub(Add(maxBits, minBits), twiceAvailable) <= 0) {
      i16 best = 99;
      for (int r = 0; r < regions; ++r) {
        if (generous[r] > 0) {
          const i16 v = Sub(Sub(offset, power[r]), Shl(generous[r], 1));
          if (v < best) {
            best = v;
            pickGenerous = r;
          }
        }
      }
      order[--low] = static_cast<i16>(pickGenerous);
      maxBits = Sub(maxBits, ExpectedBits(generous[pickGenerous]));
      generous[pickGenerous] = Sub(generous[pickGenerous], 1);
      maxBits = Add(maxBits, ExpectedBits(generous[pickGenerous]));
    } else {
      i16 best = -99;
      for (int r = regions - 1; r >= 0; --r) {
        if (frugal[r] < kLastCategory) {
          const i16 v = Sub(Sub(offset, power[r]), Shl(frugal[r], 1));
          if (v > best) {
            best = v;
            pickFrugal = r;
          }
        }
      }
      order[high++] = static_cast<i16>(pickFrugal);
      minBits = Sub(minBits, ExpectedBits(frugal[pickFrugal]));
      frugal[pickFrugal] = Add(frugal[pickFrugal], 1);
      minBits = Add(minBits, ExpectedBits(frugal[pickFrugal]));
    }
  }
  for (int r = 0; r < regions; ++r) categories[r] = generous[r];
  for (int j = 0; j < possibilities - 1; ++j) balances[j] = order[low + j];
}

}  // namespace g7221
