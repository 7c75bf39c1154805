#include "taledeck/story_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "taledeck/flash_kind_table.h"
#include "taledeck/story_name.h"
#include "taledeck/taledeck.h"

namespace taledeck {

namespace {

// The open table; State() reads it.
FATState fatState;
// The stories in table order; StoryList() reads it.
std::vector<FileInfo*> storyList;
// Records this library made for new stories; freed with the listing they
// belong to.
std::vector<std::unique_ptr<FileInfo>> OwnedRecordList;
// Records the file table handed out, by whom they were asked for: those of
// open_fat are the host's until the next open_fat; those of replace_story's
// own listing go back at the next replace_story. They go back to the file
// table one by one, since their links get rewritten.
std::vector<FileInfo*> HostRecordList;
std::vector<FileInfo*> ListingRecordList;

// Closes the open table (which writes a pending table) but keeps every
// record alive: the host may still read those of the last open_fat.
void CloseStoryTable() {
  if (!fatState.handle) return;
  HVC208_FAT_CloseFAT(fatState.handle);
  fatState.handle = nullptr;
}

// Returns the records of `list` to the file table. Needs an open handle for
// the file table's release call; without one they wait in the list.
void ReleaseRecords(std::vector<FileInfo*>& list) {
  HVC208_FAT_HANDLE handle = fatState.handle;
  if (!handle) return;
  for (FileInfo* record : list) {
    record->next = nullptr;
    HVC208_FAT_FreeFileInfo(handle, record);
  }
  list.clear();
}

void ChangeUsed(std::uint64_t size, bool add) {
  const auto n = static_cast<std::uint32_t>(size);
  if (add) {
    fatState.used += n;
    fatState.free -= n;
  } else {
    fatState.used -= n;
    fatState.free += n;
  }
}

// Re-reads the table: 0, 5, 6, 7 or the file listing's own error code. The
// records listed go to `fetched`.
std::int32_t OpenStoryTable(std::vector<FileInfo*>& fetched) {
  FATState& s = fatState;
  s = FATState{};
  storyList.clear();

  std::array<std::uint8_t, 16> scratch{};
  if ((HVC208_FAT_CheckDevice(scratch.data()) & 0xFF) == 0) return TALEDECK_NO_DEVICE;

  s.handle = HVC208_FAT_OpenFAT(0, FlashKindTable.data(), static_cast<std::int32_t>(FlashKindTable.size()),
                                kDataStart, kClusterSize);
  if (!s.handle) return TALEDECK_NO_TABLE;
  HVC208_FAT_SetHardwareParameter(s.handle, 0xFFFF, 0xFFFF, 0xFFFF);

  s.flashInfo = FlashInfo{};
  if (HVC208_FAT_GetFlashInfo(s.handle, &s.flashInfo) == 0) s.total = s.flashInfo.dataAreaSize;
  if (s.total == 0) {
    HVC208_FAT_CloseFAT(s.handle);
    s.handle = nullptr;
    return TALEDECK_NO_FLASH;
  }

  FileInfo* head = nullptr;
  const std::uint32_t listed = HVC208_FAT_GetFileInfo(s.handle, &head);
  for (FileInfo* r = head; r; r = r->next) fetched.push_back(r);
  if (listed != 0) return static_cast<std::int32_t>(listed);

  std::uint64_t used = 0;
  for (FileInfo* r = head; r; r = r->next) {
    std::u16string name = RecordName(*r);
    if (name.empty()) name = u"Untitled";
    name = CutName(name);
    MakeUniqueStoryName(name);
    SetRecordName(*r, name);
    storyList.push_back(r);
    used += RoundedSize(r->size);
  }
  // A damaged table could list more than 32 bits of sizes: used stops at the
  // top and free at 0 rather than wrapping.
  s.used = static_cast<std::uint32_t>(std::min<std::uint64_t>(used, UINT32_MAX));
  s.free = used < s.total ? s.total - s.used : 0;
  s.first = storyList.empty() ? nullptr : storyList.front();
  return TALEDECK_OK;
}

}  // namespace

const FATState& State() { return fatState; }
const std::vector<FileInfo*>& StoryList() { return storyList; }

std::size_t LiveRecordCount() { return OwnedRecordList.size() + HostRecordList.size() + ListingRecordList.size(); }

std::int32_t OpenForHost() {
  // Without an open handle the records wait for the next open.
  if (fatState.handle) {
    ReleaseRecords(HostRecordList);
    ReleaseRecords(ListingRecordList);
    CloseStoryTable();
  }
  OwnedRecordList.clear();
  std::vector<FileInfo*> waiting;
  waiting.swap(HostRecordList);
  waiting.insert(waiting.end(), ListingRecordList.begin(), ListingRecordList.end());
  ListingRecordList.clear();
  const std::int32_t result = OpenStoryTable(HostRecordList);
  ListingRecordList = std::move(waiting);
  ReleaseRecords(ListingRecordList);
  return result;
}

std::int32_t OpenForReplacement() {
  // The previous handle is closed first so that handles do not pile up.
  ReleaseRecords(ListingRecordList);
  OwnedRecordList.clear();
  CloseStoryTable();
  return OpenStoryTable(ListingRecordList);
}

void TakeOutStory(std::size_t position) {
  if (position >= storyList.size()) return;
  ChangeUsed(RoundedSize(storyList[position]->size), false);
  storyList.erase(storyList.begin() + static_cast<std::ptrdiff_t>(position));
}

FileInfo* InsertNewStory(std::size_t position, std::u16string_view title, std::uint32_t size) {
  auto record = std::make_unique<FileInfo>();
  FileInfo* r = record.get();
  OwnedRecordList.push_back(std::move(record));
  storyList.insert(storyList.begin() + static_cast<std::ptrdiff_t>(std::min(position, storyList.size())), r);
  SetRecordName(*r, title);
  ChangeUsed(RoundedSize(size), true);
  r->size = size;
  return r;
}

void WithdrawStories(const std::vector<FileInfo*>& added) {
  for (FileInfo* r : added) {
    std::erase(storyList, r);
    ChangeUsed(RoundedSize(r->size), false);
  }
}

FileInfo* RelinkStories() {
  for (std::size_t i = 0; i < storyList.size(); ++i)
    storyList[i]->next = i + 1 < storyList.size() ? storyList[i + 1] : nullptr;
  return storyList.empty() ? nullptr : storyList.front();
}

}  // namespace taledeck
