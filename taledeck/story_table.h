// The process-wide state of the open file table and the story list built
// from it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hvc208fat/hvc208fat.h"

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
// Records this library made for new stories; freed by open_fat only.
std::vector<std::unique_ptr<FileInfo>>& OwnedRecordList();
// Records the file table handed out; they go back to it (one by one, since
// their links get rewritten) when open_fat runs again.
std::vector<FileInfo*>& FetchedRecordList();

// Closes the open table (which writes a pending table) but keeps every
// record alive: the host may still read those of the last open_fat.
void CloseStoryTable();
// Returns the records of earlier opens to the file table and frees our own.
// Needs an open handle for the file table's release call; without one the
// records wait for the next open.
void ReleaseRecords();

// Re-reads the table: 0, 5, 6, 7 or the file listing's own error code.
std::int32_t OpenStoryTable();

// Header and data-area parameters of the player's table.
inline constexpr std::uint32_t kDataStart = 0x40000;
inline constexpr std::uint32_t kClusterSize = 1024;

}  // namespace taledeck
