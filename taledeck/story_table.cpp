/*
 * Reads the player's file table into process-wide state: one open handle, its byte counts and the
 * stories in table order. OpenStoryTable fills these and appends the raw records to the caller's
 * list, which later goes to ReleaseRecords. It resets the state without closing a handle, so
 * CloseStoryTable has to come first. Closing keeps the records and releasing needs an open handle,
 * so records of a closed table wait until the next open.
 */
#include "taledeck/story_table.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "taledeck/flash_kind_table.h"
#include "taledeck/story_name.h"
#include "taledeck/taledeck.h"

namespace taledeck {

FATState& State() {
  static FATState state;
  return state;
}

std::vector<FileInfo*>& StoryList() {
  static std::vector<FileInfo*> list;
  return list;
}

std::vector<std::unique_ptr<FileInfo>>& OwnedRecordList() {
  static std::vector<std::unique_ptr<FileInfo>> list;
  return list;
}

std::vector<FileInfo*>& HostRecordList() {
  static std::vector<FileInfo*> list;
  return list;
}

std::vector<FileInfo*>& ListingRecordList() {
  static std::vector<FileInfo*> list;
  return list;
}

std::size_t LiveRecordCount() {
  return OwnedRecordList().size() + HostRecordList().size() + ListingRecordList().size();
}

void CloseStoryTable() {
  FATState& s = State();
  if (!s.handle) return;
  HVC208_FAT_CloseFAT(s.handle);
  s.handle = nullptr;
}

void ReleaseRecords(std::vector<FileInfo*>& list) {
  HVC208_FAT_HANDLE handle = State().handle;
  if (!handle) return;
  for (FileInfo* record : list) {
    record->next = nullptr;
    HVC208_FAT_FreeFileInfo(handle, record);
  }
  list.clear();
}

std::int32_t OpenStoryTable(std::vector<FileInfo*>& fetched) {
  FATState& s = State();
  s = FATState{};
  StoryList().clear();

  std::array<std::uint8_t, 16> scratch{};
  if ((HVC208_FAT_CheckDevice(scratch.data()) & 0xFF) == 0) return TALEDECK_NO_DEVICE;

  s.handle = HVC208_FAT_OpenFAT(0, FlashKindTable.data(), static_cast<std::int32_t>(FlashKindTable.size()),
                                kDataStart, kClusterSize);
  if (!s.handle) return TALEDECK_NO_TABLE;
  HVC208_FAT_SetHardwareParameter(s.handle, 0xFFFF, 0xFFFF, 0xFFFF);

  s.flashInfo = FlashInfo{};
  if (HVC208_FAT_GetFlashInfo(s.handle, &s.flashInfo) == 0) s.total = s.flashInfo.dataAreaSize;
  // The total stays 0 when the flash query fails, so this one test covers a failed query and an
  // empty data area.
  if (s.total == 0) {
    HVC208_FAT_CloseFAT(s.handle);
    s.handle = nullptr;
    return TALEDECK_NO_FLASH;
  }

  FileInfo* head = nullptr;
  const std::uint32_t listed = HVC208_FAT_GetFileInfo(s.handle, &head);
  // Records are collected before the listing's result is tested, so that even a partial listing
  // can be released by the caller.
  for (FileInfo* r = head; r; r = r->next) fetched.push_back(r);
  if (listed != 0) return static_cast<std::int32_t>(listed);

  std::uint64_t used = 0;
  for (FileInfo* r = head; r; r = r->next) {
    std::u16string name = RecordName(*r);
    if (name.empty()) name = u"Untitled";
    name = CutName(name);
    MakeUniqueStoryName(name);
    SetRecordName(*r, name);
    StoryList().push_back(r);
    used += RoundedSize(r->size);
  }
  // A damaged table could list more than 32 bits of sizes: used stops at the
  // top and free at 0 rather than wrapping.
  s.used = static_cast<std::uint32_t>(std::min<std::uint64_t>(used, UINT32_MAX));
  // When used is below the 32-bit total it was not clamped, so the subtraction is exact; a full
  // table gives 0.
  s.free = used < s.total ? s.total - s.used : 0;
  s.first = StoryList().empty() ? nullptr : StoryList().front();
  return TALEDECK_OK;
}

}  // namespace taledeck
