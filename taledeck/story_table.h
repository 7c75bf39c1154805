// The process-wide state of the open file table and the story list built
// from it. The state lives in story_table.cpp alone; other files read it
// and change it only through the operations below.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "hvc208fat/hvc208fat.h"
#include "taledeck/taledeck_layout.h"

namespace taledeck {

struct FATState {
  HVC208_FAT_HANDLE handle = nullptr;
  std::uint32_t total = 0;
  std::uint32_t used = 0;
  std::uint32_t free = 0;
  FileInfo* first = nullptr;
  FlashInfo flashInfo{};
};

const FATState& State();

// The stories in table order; the list does not own its records.
const std::vector<FileInfo*>& StoryList();

// Records alive: those this library made for new stories and those the
// file table handed out and has not had back yet.
std::size_t LiveRecordCount();

// open_fat's re-read: every record goes back to the file table (the
// host's of the previous open_fat and those of later replacements), the
// table is closed and read again, and the records now listed are the
// host's until the next open_fat. Returns 0, 5, 6, 7 or the file
// listing's own error code.
std::int32_t OpenForHost();
// replace_story's re-read: only the previous replacement's own listing
// goes back; the host's records of open_fat stay readable.
std::int32_t OpenForReplacement();

// Edits of the story list by a replacement; each keeps used and free in
// step with the list.
// Takes the story at `position` out of the list.
void TakeOutStory(std::size_t position);
// Inserts a record of this library's own for a new story before
// `position` (at the end when past it).
FileInfo* InsertNewStory(std::size_t position, std::u16string_view title, std::uint32_t size);
// Takes new stories that did not reach the player out of the list again.
void WithdrawStories(const std::vector<FileInfo*>& added);
// Links the records in list order and returns the first (null when none).
FileInfo* RelinkStories();

// Header and data-area parameters of the player's table.
inline constexpr std::uint32_t kDataStart = TALEDECK_DATA_START;
inline constexpr std::uint32_t kClusterSize = TALEDECK_CLUSTER_SIZE;

}  // namespace taledeck
