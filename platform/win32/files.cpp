#include "platform/files.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "platform/win32/win_strings.h"

namespace plat {

File File::Open(const std::string& path, Mode mode) {
  // Binary mode keeps the runtime from translating line ends. _O_NOINHERIT keeps child processes
  // from holding the file open.
  int flags = _O_BINARY | _O_NOINHERIT;
  switch (mode) {
    case Mode::kRead: flags |= _O_RDONLY; break;
    case Mode::kReadWrite: flags |= _O_RDWR; break;
    case Mode::kCreate: flags |= _O_RDWR | _O_CREAT | _O_TRUNC; break;
    // _O_EXCL makes the open fail when the file exists, where kCreate would empty it.
    case Mode::kCreateNew: flags |= _O_RDWR | _O_CREAT | _O_EXCL; break;
  }
  if (path.empty()) return File();
  int fd = -1;
  if (_wsopen_s(&fd, win::Wide(path).c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0 || fd < 0)
    return File();
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFDIR)) {
    _close(fd);
    return File();
  }
  return File(fd);
}

std::FILE* OpenStdioFile(const std::string& path, const char* mode) {
  if (path.empty() || !mode) return nullptr;
  return _wfopen(win::Wide(path).c_str(), win::Wide(mode).c_str());
}

std::size_t File::Read(void* buffer, std::size_t n) {
  if (fd_ < 0) return 0;
  auto* p = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    // _read returns an int, so pieces of at most 1 GiB keep the count positive; 3 GiB takes at
    // least three calls.
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(n - done, 1u << 30));
    int r = _read(fd_, p + done, chunk);
    if (r < 0) {
      failed_ = true;
      break;
    }
    // The end of the file gives a short count but is no failure.
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

bool File::Write(const void* data, std::size_t n) {
  if (fd_ < 0) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < n) {
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(n - done, 1u << 30));
    int r = _write(fd_, p + done, chunk);
    // Zero bytes written counts as a failure too, or the loop would never end.
    if (r <= 0) {
      failed_ = true;
      return false;
    }
    done += static_cast<std::size_t>(r);
  }
  return true;
}

std::size_t File::ReadAt(std::int64_t offset, void* buffer, std::size_t n) {
  return Seek(offset) ? Read(buffer, n) : 0;
}

bool File::WriteAt(std::int64_t offset, const void* data, std::size_t n) { return Seek(offset) && Write(data, n); }

FileMapping::~FileMapping() = default;
FileMapping::FileMapping(FileMapping&&) noexcept = default;
FileMapping& FileMapping::operator=(FileMapping&&) noexcept = default;

// Files are not kept open here (OpenFilesStandInTheWay), so a mapping
// would not outlive its call: none is made.
FileMapping FileMapping::Map(const File&, std::uint64_t) { return FileMapping(); }

bool File::Seek(std::int64_t offset) { return fd_ >= 0 && offset >= 0 && _lseeki64(fd_, offset, SEEK_SET) >= 0; }

// A negative offset steps back from the end; one that reaches before the start fails.
bool File::SeekEnd(std::int64_t offset) { return fd_ >= 0 && _lseeki64(fd_, offset, SEEK_END) >= 0; }

std::int64_t File::Tell() const { return fd_ < 0 ? -1 : _telli64(fd_); }

std::int64_t File::Size() const { return fd_ < 0 ? -1 : _filelengthi64(fd_); }

bool File::Flush() { return fd_ >= 0 && _commit(fd_) == 0; }

bool File::Close() {
  // A File without a descriptor closes with true, so a second Close does no harm.
  if (fd_ < 0) return true;
  int r = _close(fd_);
  fd_ = -1;
  return r == 0 && !failed_;
}

namespace {

DWORD Attributes(const std::string& path) {
  // An empty path gives the same value as a missing file, so callers need only one test.
  return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(win::Wide(path).c_str());
}

}  // namespace

bool FileExists(const std::string& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::int64_t> FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !GetFileAttributesExW(win::Wide(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  // The high half is widened before the shift, which a 32-bit value could not hold: high 1 and low
  // 5 give 4294967301.
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool RemoveFile(const std::string& path) { return !path.empty() && DeleteFileW(win::Wide(path).c_str()) != 0; }

// Replaces an existing destination, as rename() does elsewhere.
bool RenameFile(const std::string& from, const std::string& to) {
  // Without MOVEFILE_COPY_ALLOWED a file cannot be moved to another volume this way.
  return MoveFileExW(win::Wide(from).c_str(), win::Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool CopyFileBytes(const std::string& from, const std::string& to, bool failIfExists) {
  if (from.empty() || to.empty()) return false;
  return CopyFileW(win::Wide(from).c_str(), win::Wide(to).c_str(), failIfExists ? TRUE : FALSE) != 0;
}

bool IsReadOnly(const std::string& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

bool ClearAttributes(const std::string& path) {
  // FILE_ATTRIBUTE_NORMAL stands for no other attribute, so hidden and system go along with
  // read-only.
  return !path.empty() && SetFileAttributesW(win::Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
}

std::string TempFolder() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  std::string dir = (n == 0 || n > MAX_PATH) ? std::string(".\\") : win::Path(std::wstring_view(buffer, n));
  if (dir.empty()) dir = ".\\";
  if (dir.back() != '\\' && dir.back() != '/') dir.push_back('\\');
  return dir;
}

std::string SiblingTempPath(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  // The name stays in the folder of path, so a later rename does not cross volumes. Process id and
  // counter keep names apart between processes and calls; no file is created here.
  return path + ".part" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
}

}  // namespace plat
