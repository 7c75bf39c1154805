// Bit allocation shared by both directions: from the region power indices
// and the bits available, the categories of the most generous allocation and
// the order in which regions move to a coarser category.
#pragma once

#include <cstdint>

namespace g7221 {

inline constexpr int kMaxRegions = 28;
inline constexpr int kMaxBalances = 31;

struct FrameLayout {
  int frameLength;
  int regions;
  int controlBits;
  int controlPossibilities;
  int validCoefs;
};

FrameLayout LayoutFor(int regions);

// categories[] receives the most generous categorization, balances[] the
// controlPossibilities - 1 regions to step, in order.
void Categorize(int availableBits, const FrameLayout& layout, const std::int16_t* powerIndex,
                std::int16_t* categories, std::int16_t* balances);

// Expected-bits lookup that stays inside the table for any category.
std::int16_t ExpectedBits(int category);

}  // namespace g7221
