// The quantities here stay far inside 16 bits (power indices within a few
// hundred, bit counts within a few thousand), so the reference's saturating
// operations reduce to plain integer arithmetic.
#include "categorize.h"

#include "tables.h"

namespace g7221 {

namespace tb = tables;

namespace {

constexpr int kLastCategory = tb::kNumCategories - 1;

int ClampCategory(int c) { return c < 0 ? 0 : (c > kLastCategory ? kLastCategory : c); }

int RawCategory(int offset, int power) { return ClampCategory((offset - power) >> 1); }

// Binary search for the largest offset whose raw categorization still
// spends at least availableBits - 32 expected bits.
int FindOffset(const std::int16_t* power, int regions, int available) {
  int answer = -32;
  for (int delta = 32; delta > 0; delta >>= 1) {
    const int trial = answer + delta;
    int bits = 0;
    for (int r = 0; r < regions; ++r) bits += tb::expected_bits_table[RawCategory(trial, power[r])];
    if (bits >= available - 32) answer = trial;
  }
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

void Categorize(int available, const FrameLayout& layout, const std::int16_t* power,
                std::int16_t* categories, std::int16_t* balances) {
  const int regions = layout.regions;
  const int possibilities = layout.controlPossibilities;
  // Higher rates spend more bits per region than expected; pretend fewer.
  const int frameSize = layout.frameLength;
  if (available > frameSize) available = (((available - frameSize) * 5) >> 3) + frameSize;
  const int offset = FindOffset(power, regions, available);

  int generous[kMaxRegions];  // categories stepped towards more bits
  int frugal[kMaxRegions];    // categories stepped towards fewer bits
  int expected = 0;
  for (int r = 0; r < regions; ++r) {
    generous[r] = frugal[r] = RawCategory(offset, power[r]);
    expected += tb::expected_bits_table[generous[r]];
  }
  int maxBits = expected;
  int minBits = expected;
  std::int16_t order[2 * (kMaxBalances + 1)];
  int low = possibilities;   // filled downwards from here
  int high = possibilities;  // filled upwards from here
  // When no region qualifies, the region picked by an earlier step is
  // stepped again; its category may then leave 0..7, so every lookup clamps.
  int pickGenerous = 0;
  int pickFrugal = 0;
  for (int step = 0; step < possibilities - 1; ++step) {
    if (maxBits + minBits <= 2 * available) {
      int best = 99;
      for (int r = 0; r < regions; ++r) {
        if (generous[r] > 0) {
          const int v = offset - power[r] - 2 * generous[r];
          if (v < best) {
            best = v;
            pickGenerous = r;
          }
        }
      }
      order[--low] = static_cast<std::int16_t>(pickGenerous);
      maxBits -= ExpectedBits(generous[pickGenerous]);
      --generous[pickGenerous];
      maxBits += ExpectedBits(generous[pickGenerous]);
    } else {
      int best = -99;
      for (int r = regions - 1; r >= 0; --r) {
        if (frugal[r] < kLastCategory) {
          const int v = offset - power[r] - 2 * frugal[r];
          if (v > best) {
            best = v;
            pickFrugal = r;
          }
        }
      }
      order[high++] = static_cast<std::int16_t>(pickFrugal);
      minBits -= ExpectedBits(frugal[pickFrugal]);
      ++frugal[pickFrugal];
      minBits += ExpectedBits(frugal[pickFrugal]);
    }
  }
  for (int r = 0; r < regions; ++r) categories[r] = static_cast<std::int16_t>(generous[r]);
  for (int j = 0; j < possibilities - 1; ++j) balances[j] = order[low + j];
}

}  // namespace g7221
