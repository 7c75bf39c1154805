// Story slots as the story library numbers them: slot n is table position
// n + 29, the first 30 entries have no slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"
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

// An empty entry: no data, named "empty slot N" or "empty pos N" after its
// position by the host's table changes. Lists hide and do not count them.
inline bool IsEmptyEntry(std::string_view name, std::uint64_t size) {
  if (size != 0) return false;
  for (std::string_view prefix : {std::string_view("empty slot "), std::string_view("empty pos ")}) {
    if (!name.starts_with(prefix)) continue;
    const std::string_view number = name.substr(prefix.size());
    if (number.empty() || number.size() > 3) return false;
    for (char c : number)
      if (c < '0' || c > '9') return false;
    return true;
  }
  return false;
}

// Positions that a change may name: the entries below slot 1 and the slots.
inline constexpr std::uint32_t kLastChangePosition = kFirstStoryPosition + kStorySlots - 1;

// Declares "SLOT REST" and --position N instead of SLOT, up to
// `lastPosition`. ParseEntryArg tells which was given.
inline void DeclareEntry(CLI::App& app, const std::string& rest, std::uint32_t lastPosition = kLastChangePosition) {
  // ParseEntryArg counts the positionals: SLOT may be left out for --position.
  Positionals(app, "SLOT", "", 0)->option_text(rest.empty() ? "SLOT" : "SLOT " + rest);
  const std::string last = std::to_string(lastPosition);
  Valued(app, "--position", "N",
         "the entry at table position N instead of SLOT: one below slot 1 (0 to 29) or any slot's position")
      ->check(IntRange(0, lastPosition, "must be a table position from 0 to " + last));
}

// The entry a command names: "SLOT ARGS..." or "--position N ARGS...".
struct EntryArg {
  std::uint32_t position = 0;
  std::vector<std::string> rest;  // the other positional arguments
  std::string error;              // a usage error
};

// --position's range is declared by DeclareEntry.
inline EntryArg ParseEntryArg(const Args& p, std::size_t others) {
  EntryArg e;
  std::vector<std::string> args = p.Positional();
  if (const auto v = p.Int("position")) {
    if (args.size() != others)
      e.error = "takes " + std::to_string(others) + " argument" + (others == 1 ? "" : "s") + " after --position N";
    else
      e.position = static_cast<std::uint32_t>(*v);
    e.rest = std::move(args);
    return e;
  }
  if (args.size() != others + 1) {
    e.error = "needs SLOT (or --position N) and " + std::to_string(others) + " more argument" + (others == 1 ? "" : "s");
    if (others == 0) e.error = "needs SLOT (or --position N)";
    return e;
  }
  const auto slot = ParseSlot(args.front());
  if (!slot) {
    e.error = "SLOT must be a number from 1 to 64";
    return e;
  }
  e.position = SlotPosition(*slot);
  e.rest.assign(args.begin() + 1, args.end());
  return e;
}

}  // namespace cli
