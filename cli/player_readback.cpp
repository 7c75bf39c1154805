/*
 * Tells after a change whether a story reached its slot: ReadBackSlot opens the table anew, walks
 * its linked entries once to count the stories and note the one in the slot, and sets landed from
 * title and size, which Describe then puts into words.
 */
#include "cli/player_readback.h"

#include "cli/story_slots.h"
#include "cli/story_texts.h"
#include "taledeck/taledeck.h"

namespace cli {

namespace {

// The library cuts titles to 14 characters and may add "~N" to make them
// unique.
bool SameTitle(const std::string& stored, const std::string& title) {
  std::u16string wide = Wide(title);
  if (wide.size() > 14) wide.resize(14);
  const std::string cut = Utf8(wide);
  if (stored == cut) return true;
  const std::size_t tilde = stored.rfind('~');
  // Only the part before the last '~' has to begin the cut title, so "Winter ta~2" matches "Winter
  // tales".
  return tilde != std::string::npos && tilde > 0 && cut.rfind(stored.substr(0, tilde), 0) == 0;
}

}  // namespace

SlotReadback ReadBackSlot(std::uint32_t slot, const std::string& title, std::uint64_t bytes) {
  SlotReadback r;
  std::uint32_t total = 0, used = 0;
  FileInfo* first = nullptr;
  if (open_fat(&total, &used, &first) != TALEDECK_OK) return r;
  r.opened = true;
  const std::uint64_t position = SlotPosition(slot);
  std::uint64_t at = 0;
  for (const FileInfo* f = first; f; f = f->next, ++at) {
    // Empty entries are no stories: not counted, and a slot with one is empty.
    const std::string name = StoryName(*f);
    if (IsEmptyEntry(name, f->size)) continue;
    ++r.stories;
    if (at != position) continue;
    r.slotName = name;
    r.slotSize = f->size;
  }
  // The table gives a story's size in whole clusters, so the byte count is rounded up before
  // comparing: one byte past a cluster boundary must show as one cluster more.
  const std::uint64_t clusters = (bytes + TALEDECK_CLUSTER_SIZE - 1) / TALEDECK_CLUSTER_SIZE;
  r.landed = !r.slotName.empty() && SameTitle(r.slotName, title) && r.slotSize == clusters * TALEDECK_CLUSTER_SIZE;
  return r;
}

std::string Describe(const SlotReadback& r, std::uint32_t slot) {
  if (!r.opened) return "the player's table cannot be read now";
  std::string text = "the player holds " + std::to_string(r.stories) + " stor" + (r.stories == 1 ? "y" : "ies");
  if (r.slotName.empty()) return text + ", none in slot " + std::to_string(slot);
  return text + "; slot " + std::to_string(slot) + " holds \"" + r.slotName + "\" (" + std::to_string(r.slotSize) +
         " bytes)";
}

}  // namespace cli
