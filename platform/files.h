// Files, paths and the temporary folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// An open file; closed when it goes out of scope.
class File {
 public:
  enum class Mode {
    kRead,         // existing file, read only
    kReadWrite,    // existing file, read and write
    kCreate,       // create or truncate, read and write
    kCreateNew,    // create, fail when it exists
  };

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  static File Open(const std::string& path, Mode mode);

  bool IsOpen() const { return fd_ >= 0; }
  explicit operator bool() const { return IsOpen(); }

  // Reads up to n bytes; returns the count read (short only at the end or
  // on an error, which also sets Failed()).
  std::size_t Read(void* buffer, std::size_t n);
  // Writes all n bytes; false on any failure.
  bool Write(const void* data, std::size_t n);
  // As Read and Write at `offset` from the start; the file position is
  // left where it was on Linux and moved past the bytes on Windows.
  std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t n);
  bool WriteAt(std::int64_t offset, const void* data, std::size_t n);
  bool Seek(std::int64_t offset);  // from the start
  bool SeekEnd(std::int64_t offset = 0);
  std::int64_t Tell() const;
  std::int64_t Size() const;  // -1 on failure
  bool Flush();
  bool Close();  // false when the final write-back failed
  bool Failed() const { return failed_; }
  // The descriptor, for the platform's own helpers.
  int Descriptor() const { return fd_; }

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
  bool failed_ = false;
};

// A whole open file mapped for reading and writing: what is written there
// is in the file at once, as a write would put it (the system's cache),
// and others reading the file see it. Not offered on Windows, where a file
// is not kept open; there Map gives an empty mapping.
class FileMapping {
 public:
  FileMapping() = default;
  ~FileMapping();
  FileMapping(FileMapping&& other) noexcept;
  FileMapping& operator=(FileMapping&& other) noexcept;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  // `size` bytes of `file` from its start; empty on failure. The file
  // must not shrink below `size` while mapped.
  static FileMapping Map(const File& file, std::uint64_t size);
  std::uint8_t* data() const { return data_; }
  std::uint64_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
};

// std::fopen of a path in the platform's form (Windows: _wfopen, so any
// name opens); the caller closes it.
std::FILE* OpenStdioFile(const std::string& path, const char* mode);

bool FileExists(const std::string& path);
std::optional<std::int64_t> FileSize(const std::string& path);
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const void* data, std::size_t n);
// The system's reason for the last failed file call, e.g. "No space left
// on device".
std::string LastErrorText();
// Whether 64 KiB can be written beside `path`; the system's reason when
// not.
std::optional<std::string> WriteProbe(const std::string& path);
bool RemoveFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
// Copies a file's bytes; with failIfExists an existing destination is kept
// and the call fails.
bool CopyFileBytes(const std::string& from, const std::string& to, bool failIfExists);

// "Read-only attribute": no owner write permission.
bool IsReadOnly(const std::string& path);
// "Attributes none": owner read and write.
bool ClearAttributes(const std::string& path);

// The temporary folder, always with a trailing separator (Linux: $TMPDIR or
// /tmp and '/'; Windows: GetTempPathW and '\\').
std::string TempFolder();

// The file name after the last '/' (or '\').
std::string_view BaseName(std::string_view path);
// Everything up to and including the last '/' (or '\'); empty when none.
std::string_view DirName(std::string_view path);
// The extension after the last '.' of the base name, without the dot.
std::string_view Extension(std::string_view path);

// A removable temporary file path beside `path` for write-then-rename.
std::string SiblingTempPath(const std::string& path);

// A file that must not outlive a failure: removed when it goes out of scope
// unless released or committed. Made by Beside(), it stands in for an
// output until Commit() renames it onto the destination, so a failure
// leaves nothing behind and never spoils an older file of that name.
class TempFile {
 public:
  // The host's own temporary files go too when an interrupt ends the
  // process; a library leaves the process's interrupts alone.
  enum class Interrupts { kIgnore, kRemove };

  // Guards `path` itself (an output written in place, or a temporary file
  // that the caller puts in place).
  explicit TempFile(std::string path, Interrupts interrupts = Interrupts::kIgnore);
  // A fresh temporary path beside `destination`.
  static TempFile Beside(std::string destination, Interrupts interrupts = Interrupts::kIgnore);
  ~TempFile();
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  // Renames the file onto Beside()'s destination (replacing it); false when
  // that fails or there is none, and the file is still removed at scope
  // exit. LastErrorText() tells why. Once committed, true again.
  bool Commit();
  // The file stays: it is finished, or has been put in place otherwise.
  void Release();

 private:
  TempFile(std::string path, std::string destination, Interrupts interrupts);

  std::string path_;
  std::string destination_;
  bool onInterrupt_ = false;
  bool committed_ = false;
};

}  // namespace plat
