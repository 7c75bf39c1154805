// Story slots as the story library numbers them: slot n is table position
// n + 29, the first 30 entries have no slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/util.h"
#include "taledeck/taledeck_layout.h"

namespace cli {

inline constexpr std::uint32_t kFirstStoryPosition = TALEDECK_FIRST_STORY_POSITION;
inline constexpr std::uint32_t kStorySlots = TALEDECK_STORY_SLOTS;

// A slot number 1..64 given on the command line.
inline std::optional<std::uint32_t> ParseSlot(const std::string& text) {
  const auto v = ParseInt(text);
  if (!v || *v < 1 || *v > kStorySlots) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

inline std::uint32_t SlotPosition(std::uint32_t slot) { return slot + kFirstStoryPosition - 1; }

// The slot at a table position; 0 for a position without one.
inline std::uint32_t SlotAt(std::uint64_t position) {
  if (position < kFirstStoryPosition || position >= kFirstStoryPosition + kStorySlots) return 0;
  return static_cast<std::uint32_t>(position - kFirstStoryPosition + 1);
}

}  // namespace cli
