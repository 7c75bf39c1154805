// The File Writer's target on Windows: written beside the destination,
// which it replaces only when committed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/mediagraph/sink_target.h"

namespace {

// The process id in the folder name keeps test programs that run at the same time apart. TearDown
// deletes only out.wav, and RemoveDirectoryW takes only an empty folder, so a file left by a
// target would keep the folder in place.
class SinkTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t base[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, base), 0u);
    dir_ = std::wstring(base) + L"sink-target-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir_.c_str(), nullptr);
    dest_ = dir_ + L"\\out.wav";
  }
  void TearDown() override {
    DeleteFileW(dest_.c_str());
    RemoveDirectoryW(dir_.c_str());
  }
  static void Write(const std::wstring& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the contents are on disk before
    // a following Commit or Read. Binary mode keeps the bytes unchanged.
    std::ofstream(std::filesystem::path(path), std::ios::binary) << text;
  }
  static std::string Read(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Files in the folder besides the destination.
  int Others() const {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((dir_ + L"\\*").c_str(), &found);
    int n = 0;
    if (h == INVALID_HANDLE_VALUE) return 0;
    do {
      const std::wstring name = found.cFileName;
      // The comparison counts as 1 for a foreign name and 0 for the folder entries and the
      // destination.
      n += name != L"." && name != L".." && name != L"out.wav";
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return n;
  }

  std::wstring dir_, dest_;
};

TEST_F(SinkTargetTest, CommittedFileReplacesTheDestination) {
  // The old text is longer than the new one, so writing over it without shortening the file would
  // leave a visible tail.
  Write(dest_, "old contents, longer than the new");
  {
    mg::SinkTarget target(dest_.c_str());
    ASSERT_NE(std::wstring(target.Path()), dest_);
    Write(target.Path(), "new");
    EXPECT_EQ(Read(dest_), "old contents, longer than the new");
    EXPECT_EQ(target.Commit(), S_OK);
  }
  EXPECT_EQ(Read(dest_), "new");
  EXPECT_EQ(Others(), 0);
}

TEST_F(SinkTargetTest, UncommittedFileIsRemovedAndTheOldOneKept) {
  Write(dest_, "old");
  {
    mg::SinkTarget target(dest_.c_str());
    // The target goes out of scope without Commit, so its destructor has to delete the partial
    // file.
    Write(target.Path(), "half");
  }
  EXPECT_EQ(Read(dest_), "old");
  EXPECT_EQ(Others(), 0);
}

TEST_F(SinkTargetTest, NothingWrittenIsNoSuccess) {
  mg::SinkTarget target(dest_.c_str());
  // No file was written at Path(), so Commit must report that and must not create an empty
  // destination.
  EXPECT_EQ(target.Commit(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(dest_.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SinkTargetTest, NullAndEmptyNamesPassThrough) {
  mg::SinkTarget none(nullptr);
  EXPECT_EQ(none.Path(), nullptr);
  mg::SinkTarget empty(L"");
  EXPECT_EQ(std::wstring(empty.Path()), L"");
}

}  // namespace
