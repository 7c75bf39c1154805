// One change to a player at a time: changes run side by side as real
// processes all end on the player, byte for byte; --no-wait fails at once
// on a busy player; a waiter says what it waits for.
#include <atomic>
#include <functional>

#include "host_lock_fixture.h"
#include "platform/file_lock.h"

namespace fattest {
namespace {

constexpr uint32_t kSlot1 = 30;  // table position of slot 1

class HostRaces : public HostLocks {
 protected:
  // 30 entries below slot 1 and stories in slots 1 to 8, slot 2 removed
  // so that a defragmentation has a hole to close.
  void SetUpPlayer() {
    Blank(k8M);
    std::vector<std::pair<std::u16string, std::vector<uint8_t>>> files;
    for (uint32_t i = 0; i < 30; ++i) files.push_back({u"P" + std::u16string(1, u'A' + (i % 26)) + (i >= 26 ? u"x" : u""), Pattern(600 + 40 * i, i)});
    for (uint32_t s = 1; s <= 8; ++s) files.push_back({u"S" + std::u16string(1, u'0' + s), Pattern(2000 + 1500 * s, 50 + s)});
    Populate(files);
    std::string out;
    // A hole for the defragmentation to close.
    ASSERT_EQ(Host({"remove", "2"}, &out), 0) << out;
    fs::remove_all(state_);
  }
};

struct Change {
  Args args;
  // What the change does to the stories, when it exits 0.
  std::function<void(std::vector<Story>&)> effect;
};

TEST_F(HostRaces, EveryChangeThatSucceedsIsOnThePlayer) {
  SetUpPlayer();
  const auto base = Image();
  const Args putNew{"put", "9", WavNamed("Fresh", 2.0), "--title", "Fresh"};
  const Args putOver{"put", "3", WavNamed("Over", 1.5), "--title", "Over", "--json"};
  const auto fresh = PutResult(putNew, kSlot1 + 8);
  const auto over = PutResult(putOver, kSlot1 + 2);
  ASSERT_FALSE(fresh.empty());
  ASSERT_FALSE(over.empty());
  const auto rename = [](uint32_t slot, std::u16string title) {
    return Change{{"rename", std::to_string(slot), std::string(title.begin(), title.end())},
                  [=](std::vector<Story>& s) { s[kSlot1 + slot - 1].name = title; }};
  };
  const Change defrag{{"flash", "defrag"}, [](std::vector<Story>&) {}};
  const Change addFresh{putNew, [&](std::vector<Story>& s) { s.push_back({u"Fresh", fresh}); }};
  // As the page's worker runs it: the host's own command with --json.
  const Change replaceOver{putOver, [&](std::vector<Story>& s) { s[kSlot1 + 2] = {u"Over", over}; }};
  struct Race {
    const char* name;
    std::vector<Change> changes;
    std::chrono::milliseconds stagger;
  };
  const Race races[] = {
      {"six renames of different slots",
       {rename(1, u"R1"), rename(3, u"R3"), rename(4, u"R4"), rename(5, u"R5"), rename(6, u"R6"), rename(7, u"R7")},
       std::chrono::milliseconds(0)},
      {"a put against a defragmentation", {addFresh, defrag}, std::chrono::milliseconds(60)},
      {"a defragmentation against a put", {defrag, addFresh}, std::chrono::milliseconds(0)},
      {"a put against renames", {replaceOver, rename(4, u"R4"), rename(1, u"R1")}, std::chrono::milliseconds(40)},
  };
  for (const Race& race : races) {
    SCOPED_TRACE(race.name);
    SetImage(base);
    fs::remove_all(state_);
    auto model = Stories();
    std::vector<Args> runs;
    for (const Change& c : race.changes) runs.push_back(c.args);
    const auto results = RunTogether(runs, race.stagger);
    for (size_t i = 0; i < results.size(); ++i) {
      EXPECT_EQ(results[i].status, 0) << Join(runs[i]) << "\n" << results[i].out << results[i].err;
      if (results[i].status == 0) race.changes[i].effect(model);
    }
    EXPECT_TRUE(Holds(model));
    std::string out;
    EXPECT_EQ(Host({"flash", "check", "--deep"}, &out), 0) << out;
  }
}

TEST_F(HostLocks, NoWaitFailsAtOnceOnABusyPlayer) {
  Blank(k8M);
  std::string out;
  ASSERT_EQ(Host({"replace", "1", WriteFile("Bear.bin", Pattern(5000, 1))}, &out), 0) << out;
  const std::string path = LockFile();
  ASSERT_FALSE(path.empty());
  const auto image = Image();
  {
    plat::FileLock held;
    ASSERT_EQ(held.Try(path, plat::FileLock::Kind::kExclusive), plat::FileLock::Result::kHeld);
    ASSERT_TRUE(held.SetHolder("test holder"));
    for (const Args& busy : {Args{"--no-wait", "rename", "1", "Other"}, Args{"rename", "1", "Other", "--no-wait"},
                             Args{"--no-wait", "list"}, Args{"--no-wait", "flash", "defrag"}}) {
      SCOPED_TRACE(Join(busy));
      const Run r = RunOne(busy);
      EXPECT_EQ(r.status, 75) << r.out << r.err;
      EXPECT_NE(r.err.find("busy"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("test holder"), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_TRUE(Image() == image);

    // Without --no-wait the change waits, says so once, and runs after.
    std::atomic<bool> done{false};
    Run waited;
    std::thread waiter([&] {
      waited = RunOne({"rename", "1", "Later"});
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_FALSE(done.load());
    EXPECT_TRUE(Image() == image);
    held.Release();
    waiter.join();
    EXPECT_EQ(waited.status, 0) << waited.out << waited.err;
    EXPECT_NE(waited.err.find("waiting for another change to this player to finish (pid "), std::string::npos) << waited.err;
    EXPECT_NE(waited.err.find(": test holder)"), std::string::npos) << waited.err;
    EXPECT_EQ(std::count(waited.err.begin(), waited.err.end(), '\n'), 1) << waited.err;
  }
  // Readers share the player; a change waits for them.
  plat::FileLock reading;
  ASSERT_EQ(reading.Try(path, plat::FileLock::Kind::kShared), plat::FileLock::Result::kHeld);
  EXPECT_EQ(RunOne({"--no-wait", "list"}).status, 0);
  EXPECT_EQ(RunOne({"--no-wait", "rename", "1", "Again"}).status, 75);
  reading.Release();
  EXPECT_EQ(RunOne({"--no-wait", "rename", "1", "Again"}).status, 0);
}

}  // namespace
}  // namespace fattest
