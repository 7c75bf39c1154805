// The process-wide state of the open file table and the story list built
// from it.
#pragma once

#include <cstdint>
#include <memory>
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

FATState& State();

// The stories in table order; the list does not own its records.
std::vector<FileInfo*>& StoryList();
// Records this library made for new stories; freed with the listing they
// belong to.
std::vector<std::unique_ptr<FileInfo>>& OwnedRecordList();
// Records the file table handed out, by whom they were asked for: those of
// open_fat are the host's until the next open_fat; those of replace_story's
// own listing go back at the next replace_story. They go back to the file
// table one by one, since their links get rewritten.
std::vector<FileInfo*>& HostRecordList();
std::vector<FileInfo*>& ListingRecordList();
// Records alive in all three lists.
std::size_t LiveRecordCount();

// Closes the open table (which writes a pending table) but keeps every
// record alive: the host may still read those of the last open_fat.
void CloseStoryTable();
// Returns the records of `list` to the file table. Needs an open handle for
// the file table's release call; without one they wait in the list.
void ReleaseRecords(std::vector<FileInfo*>& list);

// Re-reads the table: 0, 5, 6, 7 or the file listing's own error code. The
// records listed go to `fetched`.
std::int32_t OpenStoryTable(std::vector<FileInfo*>& fetched);

// Header and data-area parameters of the player's table.
inline constexpr std::uint32_t kDataStart = TALEDECK_DATA_START;
inline constexpr std::uint32_t kClusterSize = TALEDECK_CLUSTER_SIZE;

}  // namespace taledeck
