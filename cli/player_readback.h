// After a failed change the player may still have taken it: the table is
// read again and the result says what the player holds.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

struct SlotReadback {
  bool opened = false;    // the table could be read again
  bool landed = false;    // the slot holds the story that was written
  std::size_t stories = 0;
  std::string slotName;   // empty: the slot holds nothing
  std::uint32_t slotSize = 0;
};

// Re-reads the table (closing the story library's handle writes a table
// that a failed sync left pending) and looks at `slot` for `title` of
// `bytes` bytes.
SlotReadback ReadBackSlot(std::uint32_t slot, const std::string& title, std::uint64_t bytes);

// One line on what the player holds now.
std::string Describe(const SlotReadback& readback, std::uint32_t slot);

}  // namespace cli
