// The 26 exports: handle checks and pass-through to the flash library.
// Nothing throws across them.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "hvc208fat/fat_volume.h"
#include "hvc208fat/hvc208fat.h"

namespace {

using hvcfat::FatVolume;

// Live handles, so that a stale or foreign handle is refused like a null one.
std::vector<FatVolume*>& Handles() {
  // Holds plain pointers and owns nothing: a volume belongs to its handle from OpenFAT until
  // CloseFAT deletes it.
  static std::vector<FatVolume*> handles;
  return handles;
}

// Compares pointer values only and never follows h, so a handle that was already closed can be
// passed in. Null is never in the list and is refused the same way.
FatVolume* Lookup(HVC208_FAT_HANDLE h) {
  auto& all = Handles();
  auto it = std::find(all.begin(), all.end(), static_cast<FatVolume*>(h));
  return it == all.end() ? nullptr : *it;
}

// Runs f on the volume behind h and returns its result code. f is not called when the handle is
// unknown.
template <typename F>
uint32_t OnVolume(HVC208_FAT_HANDLE h, F&& f) noexcept {
  try {
    FatVolume* v = Lookup(h);
    if (!v) return HVC208_FAT_NULL_HANDLE;
    return f(*v);
  } catch (...) {
    // Any exception, running out of memory included, reaches the caller as a flash error.
    return HVC208_FAT_FLASH_ERROR;
  }
}

// For the exports that answer yes or no: a nonzero result becomes exactly 1, and an exception
// becomes 0, so the caller cannot tell a failure from a plain no.
template <typename F>
uint8_t Boolean(F&& f) noexcept {
  try {
    return f() != 0 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// The exports without a handle use this directly, so they need no open volume.
hvcfat::FlashPort& Flash() { return hvcfat::PlayerFlash(); }

}  // namespace

TD_API uint32_t TD_CALL HVC208_FAT_CheckDevice(void* buffer) {
  try {
    return Flash().CheckDevice(buffer) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

TD_API HVC208_FAT_HANDLE TD_CALL HVC208_FAT_OpenFAT(int32_t device, const FlashKind* kinds, int32_t kindCount,
                                                     uint32_t dataStart, uint32_t clusterSize) {
  try {
    // Makes room first, so that push_back below cannot run out of memory once the volume has been
    // mounted.
    Handles().reserve(Handles().size() + 1);
    auto volume = std::make_unique<FatVolume>(Flash(), static_cast<uint32_t>(device), clusterSize);
    try {
      // The result of Mount is not looked at: the caller gets a handle for a volume that did not
      // mount too. Null comes back only when an exception reaches the outer catch.
      volume->Mount(kinds, kindCount, dataStart, clusterSize);
    } catch (...) {
      // Out of memory while reading the table: an unmounted volume.
      volume = std::make_unique<FatVolume>(Flash(), static_cast<uint32_t>(device), clusterSize);
    }
    // Listed before release gives up ownership, so every handle handed out can be found by Lookup.
    Handles().push_back(volume.get());
    return volume.release();
  } catch (...) {
    return nullptr;
  }
}

TD_API uint32_t TD_CALL HVC208_FAT_CloseFAT(HVC208_FAT_HANDLE handle) {
  try {
    FatVolume* v = Lookup(handle);
    if (!v) return HVC208_FAT_NULL_HANDLE;
    auto& all = Handles();
    // Leaves the list before the volume is destroyed, so the handle is refused from here on and a
    // second close gets HVC208_FAT_NULL_HANDLE.
    all.erase(std::find(all.begin(), all.end(), v));
    std::unique_ptr<FatVolume> owned(v);
    // The volume's destructor runs here, inside the try. It has no result to pass on, so a known
    // handle gets HVC208_FAT_OK. A caller that needs a result code has to call Sync before
    // closing.
    owned.reset();
    return HVC208_FAT_OK;
  } catch (...) {
    return HVC208_FAT_OK;
  }
}

TD_API uint32_t TD_CALL HVC208_FAT_GetFlashInfo(HVC208_FAT_HANDLE handle, FlashInfo* info) {
  return OnVolume(handle, [&](FatVolume& v) { return v.GetFlashInfo(info); });
}
TD_API uint32_t TD_CALL HVC208_FAT_GetFileInfo(HVC208_FAT_HANDLE handle, FileInfo** head) {
  return OnVolume(handle, [&](FatVolume& v) { return v.GetFileInfo(head); });
}
// A null head drops every file. Nodes whose file is null are new and get their clusters and their
// file pointer here. A list refused with HVC208_FAT_NO_SPACE leaves the volume and the nodes as
// they were.
TD_API uint32_t TD_CALL HVC208_FAT_SetFileInfo(HVC208_FAT_HANDLE handle, FileInfo* head) {
  return OnVolume(handle, [&](FatVolume& v) { return v.SetFileInfo(head); });
}
TD_API uint32_t TD_CALL HVC208_FAT_FreeFileInfo(HVC208_FAT_HANDLE handle, FileInfo* head) {
  return OnVolume(handle, [&](FatVolume& v) { return v.FreeFileInfo(head); });
}
TD_API uint32_t TD_CALL HVC208_FAT_ReadFileData(HVC208_FAT_HANDLE handle, void* file, void* buffer,
                                                 uint32_t* length, ProgressCallback progress) {
  return OnVolume(handle, [&](FatVolume& v) { return v.ReadFileData(file, buffer, length, progress); });
}
TD_API uint32_t TD_CALL HVC208_FAT_WriteFileData(HVC208_FAT_HANDLE handle, void* file, const void* data,
                                                  uint32_t length, ProgressCallback progress) {
  return OnVolume(handle, [&](FatVolume& v) { return v.WriteFileData(file, data, length, progress); });
}
// HVC208_FAT_FLASH_ERROR covers both a refusal before the erase, such as a damaged file or too
// little memory to hold the files, and a failed write after it. The code alone does not tell
// whether the flash was changed.
TD_API uint32_t TD_CALL HVC208_FAT_Defragment(HVC208_FAT_HANDLE handle, DefragProgressCallback progress,
                                               int32_t user) {
  return OnVolume(handle, [&](FatVolume& v) { return v.Defragment(progress, user); });
}
TD_API uint32_t TD_CALL HVC208_FAT_Sync(HVC208_FAT_HANDLE handle) {
  return OnVolume(handle, [&](FatVolume& v) { return v.Sync(); });
}
TD_API uint32_t TD_CALL HVC208_FAT_SetHardwareParameter(HVC208_FAT_HANDLE handle, uint32_t a, uint32_t b,
                                                         uint32_t c) {
  return OnVolume(handle, [&](FatVolume& v) { return v.SetHardwareParameter(a, b, c); });
}
TD_API uint32_t TD_CALL HVC208_FAT_GetHardwareParameter(HVC208_FAT_HANDLE handle, uint32_t* a, uint32_t* b,
                                                         uint32_t* c) {
  return OnVolume(handle, [&](FatVolume& v) { return v.GetHardwareParameter(a, b, c); });
}
TD_API uint32_t TD_CALL HVC208_FAT_InitProgramStates(HVC208_FAT_HANDLE handle) {
  return OnVolume(handle, [&](FatVolume& v) { return v.InitProgramStates(); });
}

TD_API uint8_t TD_CALL HVC208_FAT_GetBatteryValue(uint32_t value) {
  return Boolean([&] { return Flash().Battery(value); });
}
TD_API uint8_t TD_CALL HVC208_FAT_NoticeDeviceEOF(uint32_t value) {
  return Boolean([&] { return Flash().NoticeEof(value); });
}

// n is used twice, pasted into the exported name and passed as the command number, so it must be a
// bare digit: TD_HVC208_EXT(3) defines HVC208_FAT_ExtendedCmd_3, which calls Extended(3, value).
#define TD_HVC208_EXT(n)                                              \
  TD_API uint8_t TD_CALL HVC208_FAT_ExtendedCmd_##n(uint32_t value) { \
    return Boolean([&] { return Flash().Extended(n, value); });       \
  }
// Each number here is part of an exported name, so changing one renames an export and also sends
// another command.
TD_HVC208_EXT(0)
TD_HVC208_EXT(1)
TD_HVC208_EXT(2)
TD_HVC208_EXT(3)
TD_HVC208_EXT(4)
TD_HVC208_EXT(5)
TD_HVC208_EXT(6)
TD_HVC208_EXT(7)
TD_HVC208_EXT(8)
TD_HVC208_EXT(9)
