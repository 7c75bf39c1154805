#include "taledeck/story_replace.h"

#include <array>
#include <new>
#include <optional>
#include <vector>

#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/text.h"
#include "taledeck/messages.h"
#include "taledeck/status_text.h"
#include "taledeck/story_name.h"
#include "taledeck/story_table.h"

namespace taledeck {
namespace {

// Length of a file opened for reading; nullopt when it cannot be opened.
std::optional<std::uint64_t> OpenedLength(const std::u16string& path) {
  plat::File f = plat::File::Open(plat::PathFromWide(path), plat::File::Mode::kRead);
  if (!f) return std::nullopt;
  const std::int64_t size = f.Size();
  if (size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

bool PlayerAttached() {
  std::array<std::uint8_t, 16> scratch{};
  return (HVC208_FAT_CheckDevice(scratch.data()) & 0xFF) != 0;
}

void SetMessage(const char16_t* text) { LastMessage() = text; }

// Failure of a flash step: the player being gone explains it best.
void ReportFlashFailure(const char16_t* text) { SetMessage(PlayerAttached() ? text : msg::kDeviceError); }

// A new story did not reach the player: hand the table the list without the
// new stories, so that nothing pending lists them and closing the handle
// writes no table. The flash keeps the table it had.
void WithdrawNewStories(const std::vector<FileInfo*>& added) {
  WithdrawStories(added);
  HVC208_FAT_SetFileInfo(State().handle, RelinkStories());
  for (FileInfo* r : added) r->file = nullptr;
}

bool SyncTable() {
  StepName() = u"SyncFATData";
  if (HVC208_FAT_Sync(State().handle) == 0) return true;
  ReportFlashFailure(msg::kTableWriteFailed);
  return false;
}

// Reads a staging copy whole; empty optional when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadStagingCopy(const FileInfo& record) {
  plat::File f = plat::File::Open(plat::PathFromWide(RecordName(record) + u".mrc"), plat::File::Mode::kRead);
  if (!f) return std::nullopt;
  std::vector<std::uint8_t> data;
  try {
    data.resize(record.size);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (f.Read(data.data(), data.size()) != data.size() || f.Failed()) return std::nullopt;
  return data;
}

}  // namespace

bool ReplaceMusic(std::size_t position, const std::u16string& path) {
  StepName() = u"ReplaceMusic";
  const FATState& s = State();
  const auto& list = StoryList();
  const std::size_t n = list.size();
  std::uint64_t old = 0;
  if (position < n) {
    old = RoundedSize(list[position]->size);
  } else {
    position = n;
  }

  const auto length = OpenedLength(path);
  if (!length) {
    SetMessage(msg::kSourceUnreadable);
    return false;
  }
  if (std::uint64_t{s.free} + old <= RoundedSize(*length)) {
    SetMessage(msg::kFullReplace);
    return false;
  }

  StepName() = u"DelectFATItem";
  if (position < n) {
    TakeOutStory(position);
  } else {
    SetMessage(msg::kIndexMissing);
  }

  if (!InsertMusicBefore(position, path)) return false;
  return SyncDrivceExV1();
}

bool InsertMusicBefore(std::size_t position, const std::u16string& path) {
  StepName() = u"InsertMusicBefore";
  std::u16string title = CutName(FileTitle(FileNameOfPath(path)));
  MakeUniqueStoryName(title);
  const std::u16string staging = title + u".mrc";

  const std::string from = plat::PathFromWide(path);
  const std::string to = plat::PathFromWide(staging);
  // The source may already be its own staging copy; copying a file onto
  // itself would empty it.
  const bool inPlace = path == staging || plat::SameFile(from, to);
  if (!inPlace) {
    if (!plat::CopyFileBytes(from, to, false)) {
      SetMessage(msg::kCopyFailed);
      return false;
    }
    if (plat::IsReadOnly(to)) plat::ClearAttributes(to);
  }
  return InsertFATItemBefore(position, title);
}

bool InsertFATItemBefore(std::size_t position, const std::u16string& title) {
  StepName() = u"InsertFATItemBefore";
  const auto length = OpenedLength(title + u".mrc");
  if (!length) {
    SetMessage(msg::kCopyUnreadable);
    return false;
  }
  const std::uint64_t need = RoundedSize(*length);
  if (*length > UINT32_MAX || State().free < need) {
    SetMessage(msg::kFullImport);
    return false;
  }
  InsertNewStory(position, title, static_cast<std::uint32_t>(*length));
  return true;
}

bool SyncDrivceExV1() {
  StepName() = u"SyncDrivceExV1";
  const FATState& s = State();
  if (!s.handle) return false;

  FileInfo* head = RelinkStories();
  std::vector<FileInfo*> added;
  for (FileInfo* r : StoryList())
    if (!r->file) added.push_back(r);

  std::uint32_t result = HVC208_FAT_SetFileInfo(s.handle, head);
  if (result == 4 && HVC208_FAT_Defragment(s.handle, nullptr, 0) == 0) result = HVC208_FAT_SetFileInfo(s.handle, head);
  if (result != 0) {
    SetMessage(msg::kTableRefused);
    return false;
  }

  if (added.empty()) return SyncTable();

  for (FileInfo* r : added) {
    auto data = ReadStagingCopy(*r);
    if (!data) {
      SetMessage(msg::kCopyUnreadable);
      WithdrawNewStories(added);
      return false;
    }
    if (HVC208_FAT_WriteFileData(s.handle, r->file, data->data(), r->size, nullptr) != 0) {
      ReportFlashFailure(msg::kDataWriteFailed);
      WithdrawNewStories(added);
      return false;
    }
  }
  // One table write covers every new story; a failed one stays pending and
  // is written when the handle is closed.
  return SyncTable();
}

}  // namespace taledeck
