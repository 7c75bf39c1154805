// Temporary files and staged outputs: what is left on disk after success,
// failure and a move.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/testing/test_support.h"

namespace {

// Each test works in a fresh folder of its own, so Names() shows exactly what that test left
// behind.
class TempFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = plat::testing::MakeTempFolder("temp-file");
    ASSERT_FALSE(dir_.empty());
    dest_ = dir_ + "/out.bin";
  }
  void TearDown() override { plat::testing::RemoveFolder(dir_); }

  static void Write(const std::string& path, const std::string& text) {
    // A failed ASSERT here leaves only this helper; the calling test runs on.
    ASSERT_TRUE(plat::WriteWholeFile(path, text.data(), text.size()));
  }
  static std::string Read(const std::string& path) {
    auto bytes = plat::ReadWholeFile(path);
    // The marker tells an absent file from an empty one.
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<missing>";
  }
  // Names in the folder, to see that nothing was left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(dir_)))
      names.push_back(e.path().filename().string());
    // Directory order is unspecified; the tests expect at most one name, so they need no sorting.
    return names;
  }

  std::string dir_, dest_;
};

// The first guard deletes the half-written file as its scope ends; after Release the second leaves
// its file alone.
TEST_F(TempFileTest, GuardedFileGoesUnlessReleased) {
  {
    plat::TempFile guard(dest_);
    Write(dest_, "half");
  }
  EXPECT_TRUE(Names().empty());
  {
    plat::TempFile guard(dest_);
    Write(dest_, "whole");
    guard.Release();
  }
  EXPECT_EQ(Read(dest_), "whole");
}

TEST_F(TempFileTest, CommittedFileReplacesTheDestination) {
  Write(dest_, "old contents, longer than the new");
  {
    plat::TempFile staged = plat::TempFile::Beside(dest_);
    ASSERT_NE(staged.path(), dest_);
    // Staying in the destination's folder keeps the final step a rename within one volume.
    EXPECT_EQ(plat::DirName(staged.path()), plat::DirName(dest_));
    Write(staged.path(), "new");
    EXPECT_EQ(Read(dest_), "old contents, longer than the new");
    EXPECT_TRUE(staged.Commit());
    // A repeated Commit still reports success, although the staged file has already moved away.
    EXPECT_TRUE(staged.Commit());
  }
  EXPECT_EQ(Read(dest_), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
}

// Three ways to fail: destroyed without Commit, committed with no file written, and committed by a
// guard that has no destination. None may touch the old file.
TEST_F(TempFileTest, FailuresKeepTheOldFileAndLeaveNoStagedOne) {
  Write(dest_, "old");
  {
    plat::TempFile staged = plat::TempFile::Beside(dest_);
    Write(staged.path(), "half");
  }
  {
    plat::TempFile staged = plat::TempFile::Beside(dest_);
    EXPECT_FALSE(staged.Commit());  // nothing was written
  }
  {
    plat::TempFile guard(dir_ + "/other.bin");
    EXPECT_FALSE(guard.Commit());  // no destination to go to
  }
  EXPECT_EQ(Read(dest_), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
}

TEST_F(TempFileTest, MovedFromGuardLeavesTheFileToTheNewOne) {
  std::string path;
  {
    plat::TempFile staged = plat::TempFile::Beside(dest_);
    path = staged.path();
    Write(path, "new");
    plat::TempFile taken(std::move(staged));
    // Reading the moved-from object is intended: an empty path shows that it owns nothing.
    EXPECT_TRUE(staged.path().empty());
    EXPECT_EQ(taken.path(), path);
    {
      // Built from the emptied guard, this one must delete nothing when it goes, or the file that
      // `taken` now owns would be lost.
      plat::TempFile gone(std::move(staged));
    }
    EXPECT_EQ(Read(path), "new");
    EXPECT_TRUE(taken.Commit());
  }
  EXPECT_EQ(Read(dest_), "new");
}

}  // namespace
