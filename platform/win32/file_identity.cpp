/*
 * Tells whether two names or open files are the same file on disk, by asking the system for volume
 * serial number and file index instead of comparing paths. Both lookups, by path and by open file,
 * fill their result through FromInfo, so their answers can be compared.
 */
#include "platform/file_identity.h"

#include <windows.h>

#include <io.h>

#include "platform/files.h"
#include "platform/win32/win_strings.h"

namespace plat {

namespace {

FileIdentity FromInfo(const BY_HANDLE_FILE_INFORMATION& info) {
  // The high halves are widened before the shift, which a 32-bit value could not take: high 1 and
  // low 2 give 0x100000002.
  return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
          static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow)};
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  const auto ia = IdentifyPath(a), ib = IdentifyPath(b);
  // If either path cannot be identified the answer is false, even when both are the same string.
  return ia && ib && ia->SameFile(*ib);
}

// The backup flag lets a folder be opened as well as a file.
std::optional<FileIdentity> IdentifyPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // Attributes only: the file may be open elsewhere or read-only.
  HANDLE h = CreateFileW(win::Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return std::nullopt;
  return FromInfo(info);
}

std::optional<FileIdentity> IdentifyOpen(const File& file) {
  if (!file) return std::nullopt;
  // This handle still belongs to the file's descriptor, so it is not closed here.
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(file.Descriptor()));
  BY_HANDLE_FILE_INFORMATION info;
  if (h == INVALID_HANDLE_VALUE || GetFileInformationByHandle(h, &info) == 0) return std::nullopt;
  return FromInfo(info);
}

bool OpenFilesStandInTheWay() { return true; }

}  // namespace plat
