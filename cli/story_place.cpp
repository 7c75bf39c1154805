/*
 * Puts one story or a whole batch on the player. Both ways first build a plan of the positions
 * that change and the length and checksum of the new files, and only then hand the actual step to
 * `UnderSafetyNet`. A single story goes through the table or through the story library, depending
 * on its position. A batch first plays its moves, removals and additions through on a list of
 * sizes, to find out which stories fit, and then writes those in one step.
 */
#include "cli/story_place.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "cli/activity_line.h"
#include "cli/player_readback.h"
#include "cli/safety/checksum.h"
#include "cli/story_slots.h"
#include "cli/story_table_close.h"
#include "cli/story_texts.h"
#include "cli/util.h"
#include "cli/work_folder.h"
#include "platform/files.h"
#include "platform/text.h"
#include "hvc208fat/hvc208fat.h"
#include "taledeck/taledeck.h"
#include "taledeck/taledeck_layout.h"

namespace cli {

namespace {

std::uint64_t FileBytes(const std::string& path) { return static_cast<std::uint64_t>(plat::FileSize(path).value_or(0)); }

// The story in `position` now, empty when there is none.
std::string NameAt(std::uint32_t position) {
  std::string error;
  const auto rows = ReadTable(&error);
  // Empty both when the table cannot be read and when the position lies beyond its end, so callers
  // cannot tell the two apart.
  return rows && position < rows->size() ? (*rows)[position].name : std::string();
}

// Through the story library, into a slot.
TableEdit PlaceInSlot(std::uint32_t position, const std::string& file, const std::string& title,
                      const std::string& label) {
  TableEdit edit = FillTableStep(position);
  if (!edit.ok()) return edit;
  // Taken before the replacement, because afterwards the table no longer has it.
  const std::string old = NameAt(position);
  const std::uint32_t slot = SlotAt(position);
  std::vector<TDWCHAR> message(TALEDECK_STATUS_CHARS), step(TALEDECK_STATUS_CHARS);
  bool ok;
  {
    // The inner block ends the activity line as soon as the library returns, before any note is
    // printed. Without a label there is none.
    std::optional<ActivityLine> activity;
    if (!label.empty()) activity.emplace(label);
    ok = replace_story(slot, HostPath(file).c_str(), message.data(), step.data()) != 0;
  }
  const StatusTexts texts = StoryStatusTexts();
  if (!ok) {
    // No step recorded means that the library never got as far as the table, so there is nothing
    // to read back.
    if (texts.step.empty()) {
      ReleaseStoryTable();
      edit.error = "could not open the player's story table";
      return edit;
    }
    // What the player holds now decides; a table that a failed sync left
    // pending is written when the table is read again.
    const SlotReadback now = ReadBackSlot(slot, title, FileBytes(file));
    ReleaseStoryTable();
    // The library stages its copy in the current folder (a work folder).
    const std::string reason = texts.step == "InsertMusicBefore" ? StagingFailureReason(FileBytes(file)) : "";
    const std::string failure = "replacing story " + std::to_string(slot) + " failed at step " + texts.step +
                                (texts.message.empty() ? std::string() : ": " + texts.message) + reason;
    // A reported failure counts as one only if the story did not land. If it did, the failure
    // becomes a note and the edit is recorded as usual.
    if (!now.landed) {
      edit.error = failure + "; " + Describe(now, slot);
      return edit;
    }
    Note(failure + ", but the story is on the player");
  } else if (!texts.message.empty() && texts.message != "DelectMusic : index does not exist") {
    // Appending at the slot's position after the filling is expected.
    Note(texts.message);
  }
  ReleaseStoryTable();
  // Read back because the table's name may differ from the title asked for; the title is used only
  // when no name can be read.
  const std::string now = NameAt(position);
  // Filler entries, whose names start with "empty ", are not reported as replaced stories. A story
  // taken out has an old position and no new one, and a story added the reverse.
  if (!old.empty() && old.rfind("empty ", 0) != 0) edit.changes.push_back({old, old, position, std::nullopt, false});
  edit.changes.push_back({now.empty() ? title : now, now.empty() ? title : now, std::nullopt, position, false});
  return edit;
}

}  // namespace

TableEdit PlaceStory(const std::string& command, std::uint32_t position, const std::string& file,
                     const std::string& title, const std::string& label) {
  safety::ChangePlan plan;
  plan.command = command;
  plan.addPosition = position;
  plan.replaceAtPosition = true;
  // Comes before anything touches the player, so an unreadable file changes nothing.
  const auto sum = safety::FileCrc32(file);
  if (!sum) {
    TableEdit failed;
    failed.error = "cannot read " + file;
    return failed;
  }
  plan.addLength = sum->length;
  plan.addCrc = sum->crc;
  return UnderSafetyNet(plan, [&] {
    // Entries before the first story position have no slot, so the table is edited directly for
    // them.
    return position < kFirstStoryPosition ? ReplaceEntryStep(position, file, title)
                                          : PlaceInSlot(position, file, title, label);
  });
}

TableEdit PlaceStories(const std::string& command, const std::vector<BatchStory>& stories, const std::string& label,
                       std::vector<std::size_t>& left, const BatchExtras& extras) {
  left.clear();
  std::string error;
  const auto rows = ReadTable(&error);
  if (!rows) {
    TableEdit failed;
    failed.error = error;
    return failed;
  }
  // What fits, counted as the story library counts: whole 1024-byte units.
  const auto units = [](std::uint64_t bytes) { return (bytes + 1023) / 1024; };
  // Stays 0 when the flash cannot be queried. Then no space counts as free, and only a story
  // smaller than the one it replaces fits.
  std::uint64_t total = 0;
  {
    HVC208_FAT_HANDLE h = HVC208_FAT_OpenFAT(0, TaleDeckFlashKinds, TALEDECK_FLASH_KIND_COUNT, TALEDECK_DATA_START,
                                             TALEDECK_CLUSTER_SIZE);
    FlashInfo info{};
    if (h && HVC208_FAT_GetFlashInfo(h, &info) == 0) total = info.dataAreaSize / 1024;
    if (h) HVC208_FAT_CloseFAT(h);
  }
  std::vector<std::uint64_t> sizes;
  for (const TableRow& r : *rows) sizes.push_back(units(r.size));
  safety::ChangePlan plan;
  if (!extras.moves.empty()) {
    // All at once, as the step moves them; a story at a target that stays
    // is taken out.
    const std::vector<std::uint64_t> was = sizes;
    // Sizes are read from the copy `was`, so that swaps come out right. With 30 to 31 and 31 to
    // 30, the passes below first clear both sources and then fill both targets from the old
    // values; a single pass would overwrite one before it was read.
    for (const auto& [from, to] : extras.moves) {
      if (from >= was.size()) continue;
      if (sizes.size() <= to) sizes.resize(to + 1, 0);
      const std::uint32_t target = to;  // clang 14 captures no structured binding
      const bool stays =
          std::none_of(extras.moves.begin(), extras.moves.end(), [target](const auto& m) { return m.first == target; });
      // A target counts as dropped only if it holds something and is not itself moved away.
      if (stays && to < was.size() && was[to]) plan.drops.push_back(to);
    }
    for (const auto& [from, to] : extras.moves)
      if (from < was.size()) sizes[from] = 0;
    for (const auto& [from, to] : extras.moves)
      if (from < was.size()) sizes[to] = was[from];
  }
  // Comes after the moves, so a removal at a move's target clears what was just moved there, and
  // before the sum, so that the freed space counts for the additions.
  for (std::uint32_t position : extras.removals)
    if (position < sizes.size()) {
      sizes[position] = 0;
      plan.drops.push_back(position);
    }
  std::uint64_t used = 0;
  for (std::uint64_t u : sizes) used += u;
  plan.command = command;
  plan.replaceAtPosition = true;
  std::vector<BatchStory> fitting;
  for (std::size_t n = 0; n < stories.size(); ++n) {
    const BatchStory& s = stories[n];
    const std::uint64_t need = units(FileBytes(s.path));
    const std::uint64_t old = s.position < sizes.size() ? sizes[s.position] : 0;
    // The values are unsigned, so a table fuller than the total must give 0 and not wrap to a huge
    // number.
    const std::uint64_t free = used < total ? total - used : 0;
    // The replaced story's space counts as free, and the need must be strictly less. With 100
    // units in total, 90 used and 5 in the old story, 14 fits and brings the use to 99, while 15
    // is left out. `left` gets indexes into `stories`, and a later, smaller story may still fit.
    if (need >= free + old) {
      left.push_back(n);
      continue;
    }
    if (sizes.size() <= s.position) sizes.resize(s.position + 1, 0);
    used = used - std::min(used, old) + need;
    // Booked at once, so that later stories are measured against what earlier ones take.
    sizes[s.position] = need;
    // A checksum supplied by the caller saves reading the file again.
    const auto sum = s.sum ? s.sum : safety::FileCrc32(s.path);
    if (!sum) {
      TableEdit failed;
      failed.error = "cannot read " + s.path;
      return failed;
    }
    // The plan holds the first addition in its own fields and the others in a list.
    if (!plan.addPosition) {
      plan.addPosition = s.position;
      plan.addLength = sum->length;
      plan.addCrc = sum->crc;
    } else {
      plan.moreAdds.push_back({s.position, sum->length, sum->crc});
    }
    fitting.push_back(s);
  }
  // With nothing to do the player is not touched; the caller learns from `left` which stories were
  // refused.
  if (fitting.empty() && extras.renames.empty() && extras.removals.empty() && extras.moves.empty()) return TableEdit{};
  return UnderSafetyNet(plan, [&] {
    std::optional<ActivityLine> activity;
    if (!label.empty()) activity.emplace(label);
    std::vector<std::size_t> late;
    TableEdit edit = PlaceStoriesStep(fitting, &late, extras);
    // The count above was made before this step ran. If the step still finds a story that does not
    // fit, the error is set here, inside the callback, so that `UnderSafetyNet` receives the edit
    // as failed.
    if (edit.ok() && !late.empty()) edit.error = "the player's free space changed while the stories were converted";
    return edit;
  });
}

}  // namespace cli
