// Uploads kept for a batch: the count limit, the sweep of idle ones (but
// not of those a change holds), names that keep their titles, one bar.
#include "cli/serve/batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/serve/request_guard.h"

namespace serve {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every test gets a folder of its own, removed with all it holds at the end. Time is simulated:
// the store asks `clock_`, which returns `now_`, so a test ages its uploads by adding minutes to
// `now_` and never has to sleep.
class UploadStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("batch-test-" + NewSessionToken());
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Stands in for a request body already written to disk. The counter keeps the names apart, and
  // the unnamed stream closes at the end of its statement, so the bytes are in the file before the
  // path is returned.
  fs::path Received(const std::string& bytes) {
    const fs::path p = root_ / ("received-" + std::to_string(++n_));
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::size_t FilesLeft() {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(root_)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }

  fs::path root_;
  int n_ = 0;
  std::chrono::steady_clock::time_point now_{};
  UploadStore::Clock clock_ = [this] { return now_; };
};

TEST_F(UploadStoreTest, KeepsAtMostTheLimitAndSweepsIdleOnesButNotHeldOnes) {
  UploadStore store(root_, 2, 30min, clock_);
  int status = 0;
  std::string why;
  const auto a = store.Add(Received("aaa"), "A tale.mp3", &status, &why);
  ASSERT_TRUE(a) << why;
  EXPECT_EQ(a->bytes, 3u);
  EXPECT_EQ(fs::path(a->path).filename(), "A tale.mp3");
  now_ += 20min;
  const auto b = store.Add(Received("b"), "b.wav", &status, &why);
  ASSERT_TRUE(b);
  EXPECT_TRUE(store.Full());
  EXPECT_FALSE(store.Add(Received("c"), "c.wav", &status, &why));
  EXPECT_EQ(status, 429);

  // A look keeps one from the sweep's reach for another while.
  ASSERT_TRUE(store.Get({a->id}, UploadStore::Use::kLook, &status, &why));
  // The clock now stands at 40 minutes. Without the look at 20, `a` would have been idle for 40 of
  // the 30 minutes allowed; as it is, both have been idle for 20.
  now_ += 20min;
  EXPECT_EQ(store.size(), 2u);
  // Held by a change, it stays however long the change waits.
  ASSERT_TRUE(store.Get({b->id}, UploadStore::Use::kHold, &status, &why));
  EXPECT_FALSE(store.Get({b->id}, UploadStore::Use::kHold, &status, &why));
  EXPECT_EQ(status, 409);
  EXPECT_EQ(store.Drop(b->id), 409);
  // At 80 minutes `a` has been idle for 60 and goes, while `b` is held and stays. One missing id
  // is then enough to fail a `Get` for both.
  now_ += 40min;
  EXPECT_EQ(store.size(), 1u);
  EXPECT_FALSE(store.Get({a->id, b->id}, UploadStore::Use::kLook, &status, &why));
  EXPECT_EQ(status, 404);
  store.Remove({b->id});
  EXPECT_EQ(store.size(), 0u);
  EXPECT_EQ(store.Drop(b->id), 404);
  // Only the received files that were refused are left.
  EXPECT_EQ(FilesLeft(), 1u);
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

TEST(StoredFileName, KeepsTheTitleAndRefusesWhatFileSystemsRefuse) {
  const std::string longStem(200, 'x');
  const struct {
    std::string browser, stored;
  } cases[] = {
      {"The Bear.mp3", "The Bear.mp3"},
      {"Bär & Co.flac", "Bär & Co.flac"},
      {"what? \"yes\".mp3", "what_ _yes_.mp3"},
      {"trailing. .", "trailing"},
      {"con.mp3", "con_.mp3"},
      {"COM3", "COM3_"},
      {".hidden", ".hidden"},
      {"...", "upload"},
      {"a." + std::string(30, 'e'), "a"},
      {"a. ." + std::string(30, 'e'), "a"},
      {longStem + ".mp3", std::string(120, 'x') + ".mp3"},
      // Not cut inside a character.
      {"x" + Repeat("\xc3\xa4", 60) + ".wav", "x" + Repeat("\xc3\xa4", 59) + ".wav"},
  };
  // The last case is 121 bytes before its extension. A cut at 120 would split the final two-byte
  // letter, so that letter goes whole and 119 bytes stay.
  for (const auto& c : cases) EXPECT_EQ(StoredFileName(c.browser), c.stored) << c.browser;
}

TEST(BatchProgress, OneBarThatNeverGoesBack) {
  BatchProgress p(3);
  EXPECT_EQ(p.Line("converting", 50).step, "converting 3 stories");
  // Converting fills the first 90 percent of the bar, so 50 shows as 45.
  EXPECT_EQ(p.Line("converting", 50).percent, 45);
  const auto waiting = p.Line("waiting for another change to the player", 0);
  EXPECT_EQ(waiting.step, "waiting for another change to the player");
  EXPECT_EQ(waiting.percent, 45);
  EXPECT_EQ(p.Line("converting", 100).percent, 90);
  const auto writing = p.Line("writing 3 stories", 10);
  EXPECT_EQ(writing.step, "writing to the player");
  EXPECT_EQ(writing.percent, 90);
  // On its own this would show 18, but the bar keeps the highest value it has reached.
  EXPECT_EQ(p.Line("converting", 20).percent, 90);
}

}  // namespace
}  // namespace serve
