/*
 * Copies stories from the player into memory by opening its file table, walking the linked list of
 * entries and reading the wanted ones. The steps build on each other: release the other table,
 * check the device, open, identify the flash, list, read. From the open onwards Closer cleans up
 * on every return, and a failed read discards the stories already collected.
 */
#include "cli/story_data.h"

#include <array>

#include "cli/story_table_close.h"
#include "cli/story_table_edit.h"
#include "cli/story_texts.h"
#include "cli/util.h"
#include "hvc208fat/hvc208fat.h"
#include "taledeck/taledeck_layout.h"

namespace cli {

namespace {

// The callback has no parameter for context, so the bar reaches it through this pointer, set just
// around each read. Two reads must not overlap.
ProgressBar* g_bar = nullptr;
void TD_CALL ReadProgress(std::uint32_t done, std::uint32_t total) {
  if (g_bar && total) g_bar->Update(static_cast<double>(done) / total);
}

}  // namespace

std::optional<std::vector<StoryData>> ReadStories(std::optional<std::uint32_t> only, ProgressBar* progress,
                                                  std::string* error) {
  // One table open on the player at a time.
  ReleaseStoryTable();
  std::array<std::uint8_t, 16> scratch{};
  if ((HVC208_FAT_CheckDevice(scratch.data()) & 0xFF) == 0) {
    *error = "no player attached (see --image)";
    return std::nullopt;
  }
  HVC208_FAT_HANDLE fat =
      HVC208_FAT_OpenFAT(0, TaleDeckFlashKinds, TALEDECK_FLASH_KIND_COUNT, TALEDECK_DATA_START, TALEDECK_CLUSTER_SIZE);
  if (!fat) {
    *error = "the player's file table could not be opened";
    return std::nullopt;
  }
  struct Closer {
    HVC208_FAT_HANDLE h;
    FileInfo* list = nullptr;
    // The list is freed through the handle, so it has to go before the handle is closed.
    ~Closer() {
      if (list) HVC208_FAT_FreeFileInfo(h, list);
      HVC208_FAT_CloseFAT(h);
    }
  } closer{fat};
  FlashInfo info{};
  if (HVC208_FAT_GetFlashInfo(fat, &info) != 0 || info.dataAreaSize == 0) {
    *error = "the player's flash chip was not recognised";
    return std::nullopt;
  }
  if (HVC208_FAT_GetFileInfo(fat, &closer.list) != 0) {
    *error = "the player's story list could not be read; see 'taledeck flash check'";
    return std::nullopt;
  }
  std::vector<StoryData> out;
  std::uint32_t position = 0;
  // Position also counts skipped entries and the loop runs on past a match, so afterwards it is
  // the number of entries, which the error below reports.
  for (FileInfo* r = closer.list; r; r = r->next, ++position) {
    if (only && position != *only) continue;
    StoryData story{position, StoryName(*r), {}};
    story.bytes.resize(r->size);
    // Goes in as the buffer's size; the value left after the read sets the story's final size.
    std::uint32_t length = r->size;
    g_bar = progress;
    const std::uint32_t read = HVC208_FAT_ReadFileData(fat, r->file, story.bytes.data(), &length, ReadProgress);
    g_bar = nullptr;
    if (read != 0) {
      *error = "reading the story at " + PlaceText(position) + " from the player failed";
      return std::nullopt;
    }
    story.bytes.resize(length);
    out.push_back(std::move(story));
  }
  // An empty table is an error just when one entry was asked for; otherwise the result is an empty
  // vector.
  if (only && out.empty()) {
    *error = "the player holds no story at " + PlaceText(*only) + " (it has " + std::to_string(position) + " entr" +
             (position == 1 ? "y" : "ies") + ")";
    return std::nullopt;
  }
  return out;
}

}  // namespace cli
