// The story table and replacement logic against a scripted file table.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>  // umask
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/testing/test_support.h"
#include "platform/text.h"
#include "taledeck/status_text.h"
#include "taledeck/story_name.h"
#include "taledeck/story_table.h"
#include "taledeck/taledeck.h"
#include "taledeck/tests/fake_fat.h"

namespace fs = std::filesystem;

namespace {

using fake::Table;

// The two texts replace_story hands over: a message, empty after a plain success, and the name of
// the last step reached.
struct Status {
  std::u16string message, step;
};

// Follows the `next` links in table order; a null `first` gives an empty list. The records stay
// the library's, so the pointer must still be live when this is called.
std::vector<std::u16string> Names(FileInfo* first) {
  std::vector<std::u16string> out;
  for (FileInfo* r = first; r; r = r->next) out.push_back(taledeck::RecordName(*r));
  return out;
}

// Each test gets a fresh scripted table and its own temporary current directory, because the
// staging copies (`<title>.mrc`) are written to the current directory. The library's open table,
// records and texts are global and outlive a test, so SetUp and TearDown both have to bring them
// back to a known state.
class StoryLogic : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    dir_ = plat::testing::MakeTempFolder("td_story_logic_");
    ASSERT_FALSE(dir_.empty());
    old_ = fs::current_path();
    fs::current_path(dir_);
    // The texts outlive calls (and tests).
    taledeck::LastMessage().clear();
    taledeck::StepName().clear();
  }
  void TearDown() override {
    // Return every record and close the table before the scripted table goes.
    auto& t = Table();
    // Undoes whatever failures the test scripted, so that the next open succeeds and releases the
    // records of earlier listings.
    fake::ResetKnobs();
    uint32_t total, used;
    FileInfo* first;
    open_fat(&total, &used, &first);
    t.attached = false;
    // With the player detached this open still closes the previous table and frees its records,
    // then fails before it can open another. That leaves the library holding nothing.
    open_fat(&total, &used, &first);
    // A leak check for every test of this fixture: a record or handle the library forgot fails
    // here, even if the test body passed.
    EXPECT_TRUE(t.liveNodes.empty());
    EXPECT_EQ(t.openHandles, 0);
    fake::Reset();
    // Leave the directory before deleting it; some systems refuse to remove the current directory.
    fs::current_path(old_);
    plat::testing::RemoveFolder(dir_.string());
  }

  // Appends s0, s1, ... to whatever the table already lists. The first 30 entries have no slot, so
  // slot n is index 29 + n: after Stories(31) on an empty table, slot 1 holds s30.
  static void Stories(int count, std::uint32_t size = 1024) {
    for (int i = 0; i < count; ++i) Table().files.push_back({u"s" + plat::Utf8ToWide(std::to_string(i)), size});
  }
  // A UTF-8 name as a path: mingw reads a std::string in the ANSI code page.
  static fs::path U8(const std::string& name) { return fs::path(std::u8string(name.begin(), name.end())); }
  // Overwrites an existing file. The temporary stream closes at the end of the statement, so the
  // bytes are on disk on return, and returning the name lets calls sit inside case tables.
  static std::string MakeFile(const std::string& name, std::size_t size, char fill = 'x') {
    std::ofstream(U8(name), std::ios::binary) << std::string(size, fill);
    return name;
  }
  static void MakeReadOnly(const std::string& path) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  // Whether a read-only file refuses our writes (not so for the superuser).
  static bool ReadOnlyBindsUs() {
    MakeFile("probe", 1);
    MakeReadOnly("probe");
    const bool refused = !std::ofstream("probe", std::ios::app);
    // Made writable again first, since a read-only file cannot be deleted on every platform.
    plat::ClearAttributes("probe");
    fs::remove("probe");
    return refused;
  }
  // Returns only the success flag. The texts that arrive in these buffers belong to the call
  // before, so they are dropped here; use LastStatus for the outcome of this call.
  static bool Replace(uint32_t slot, const std::string& path) {
    std::vector<TDWCHAR> m(TALEDECK_STATUS_CHARS), s(TALEDECK_STATUS_CHARS);
    return replace_story(slot, plat::HostWide(plat::Utf8ToWide(path)).c_str(), m.data(), s.data()) != 0;
  }
  // The texts the last call left, as the next call hands them over.
  static Status LastStatus() {
    // Prefilled with 'x', so the checks below prove that replace_story zeroes the rest of each
    // buffer and not merely one terminator.
    std::vector<TDWCHAR> m(TALEDECK_STATUS_CHARS, u'x'), s(TALEDECK_STATUS_CHARS, u'x');
    // Slot 0 is out of range, so no table is changed, but this is a full call: it opens the table
    // again, adds to `calls` and leaves texts of its own. Read the call log before LastStatus, and
    // call LastStatus once per replacement.
    replace_story(0, TD_WIDE(""), m.data(), s.data());
    Status st{plat::WideFromPtr(m.data()), plat::WideFromPtr(s.data())};
    EXPECT_TRUE(std::all_of(m.begin() + static_cast<long>(st.message.size()), m.end(), [](TDWCHAR c) { return c == 0; }));
    EXPECT_TRUE(std::all_of(s.begin() + static_cast<long>(st.step.size()), s.end(), [](TDWCHAR c) { return c == 0; }));
    return st;
  }
  // The calls after the open steps of the last replacement.
  static std::string CallsAfterOpen() {
    // GetFileInfo is the last open step, so the search runs backwards to just past the latest one.
    // If there is none, the whole log is returned.
    const auto& calls = Table().calls;
    std::size_t i = calls.size();
    while (i > 0 && calls[i - 1] != "GetFileInfo") --i;
    return fake::CallsAfter(i);
  }
  // The latest list given to SetFileInfo, or an empty one if there was none. After a failed write
  // this is the list that withdrew the new story, not the one that added it.
  static std::vector<fake::ListedFile> LastSetList() {
    return Table().setLists.empty() ? std::vector<fake::ListedFile>{} : Table().setLists.back();
  }

  fs::path dir_, old_;
};

TEST_F(StoryLogic, EmptyTableOpensWithAllSpaceFree) {
  uint32_t total = 1, used = 1;
  // A non-null junk pointer, so the test fails if open_fat leaves the output untouched instead of
  // setting it to null.
  FileInfo* first = reinterpret_cast<FileInfo*>(&total);
  EXPECT_EQ(open_fat(&total, &used, &first), 0);
  EXPECT_EQ(total, 8126464u);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(fake::CallsAfter(0),
            "CheckDevice OpenFAT 0 5 262144 1024 SetHardwareParameter 65535 65535 65535 GetFlashInfo GetFileInfo");
}

// The rows the library passes when it opens the table, recorded by the scripted table. Order
// counts as well as content, since rows are compared by index.
TEST_F(StoryLogic, FlashKindTableRows) {
  uint32_t total, used;
  FileInfo* first;
  open_fat(&total, &used, &first);
  const auto& k = Table().kinds;
  ASSERT_EQ(k.size(), 5u);
  struct Row {
    const char* name;
    std::array<uint8_t, 4> id;
    uint32_t capacity;
  } rows[] = {{"ABCD", {0, 0, 0, 0}, 524288},
              {"GD25Q64", {0xC8, 0x40, 0x17, 0xC8}, 8388608},
              {"GD25Q127C", {0xC8, 0x40, 0x18, 0xC8}, 16777216},
              {"MX25L6405D", {0xC2, 0x20, 0x17, 0xC2}, 8388608},
              {"MX25L12845E", {0xC2, 0x20, 0x18, 0xC2}, 16777216}};
  for (std::size_t i = 0; i < 5; ++i) {
    // Bounded by the 16-byte field, so a name without a terminator cannot run on into the next
    // member; the next check then demands the terminator.
    EXPECT_EQ(std::string(k[i].name, strnlen(k[i].name, 16)), rows[i].name);
    EXPECT_EQ(k[i].name[15], 0);
    EXPECT_TRUE(std::equal(rows[i].id.begin(), rows[i].id.end(), k[i].jedecId)) << i;
    EXPECT_EQ(k[i].capacity, rows[i].capacity);
    EXPECT_EQ(k[i].sectorSize, 4096u);
    EXPECT_EQ(k[i].reserved, 0);
  }
}

// Names are handled in table order: cut to 14 units, an empty one becomes "Untitled", and one that
// matches an earlier name, ignoring case, gets the lowest free "~n". The base shrinks to keep the
// total within 14. With eleven equal 14-unit names, "~1" leaves 12 units of the base and "~10"
// leaves 11. For the bears, 12 units would be 'a', five pairs and half a pair, so the cut falls
// back to 11.
TEST_F(StoryLogic, NamesAreMadeUnique) {
  const std::u16string fourteen = u"ABCDEFGHIJKLMN";
  struct Case {
    std::vector<std::u16string> stored, listed;
  } cases[] = {
      {{u"Bear", u"BEAR"}, {u"Bear", u"BEAR~1"}},
      {{u"", u"", u""}, {u"Untitled", u"Untitled~1", u"Untitled~2"}},
      {{u"A", u"A~1", u"A"}, {u"A", u"A~1", u"A~2"}},
      {{u"ABCDEFGHIJKLMNOP", u"abcdefghijklmnXY"}, {u"ABCDEFGHIJKLMN", u"abcdefghijkl~1"}},
      // The cut for the suffix keeps whole characters, never half a pair.
      {{u"a🐻🐻🐻🐻🐻🐻", u"a🐻🐻🐻🐻🐻🐻"}, {u"a🐻🐻🐻🐻🐻🐻", u"a🐻🐻🐻🐻🐻~1"}},
      {std::vector<std::u16string>(11, fourteen),
       {fourteen, u"ABCDEFGHIJKL~1", u"ABCDEFGHIJKL~2", u"ABCDEFGHIJKL~3", u"ABCDEFGHIJKL~4", u"ABCDEFGHIJKL~5",
        u"ABCDEFGHIJKL~6", u"ABCDEFGHIJKL~7", u"ABCDEFGHIJKL~8", u"ABCDEFGHIJKL~9", u"ABCDEFGHIJK~10"}},
  };
  for (const auto& c : cases) {
    Table().files.clear();
    for (const auto& n : c.stored) Table().files.push_back({n, 1024});
    uint32_t total, used;
    FileInfo* first;
    ASSERT_EQ(open_fat(&total, &used, &first), 0);
    EXPECT_EQ(Names(first), c.listed) << plat::WideToUtf8(c.stored[0]);
    // Index 14 is the 15th unit: however long the stored name was, the listed one is terminated
    // there.
    for (FileInfo* r = first; r; r = r->next) EXPECT_EQ(r->name[14], 0);
  }
}

TEST_F(StoryLogic, NormalisedNamesGoToThePlayerWithTheNextTable) {
  Table().files = {{u"", 1024}};
  Stories(29);
  // Untitled takes index 0 and s0 to s28 take 1 to 29, so BEAR is index 30, slot 1, and gets
  // replaced. "bear" still goes out as "bear~1", because names are made unique at the open, before
  // BEAR leaves the list.
  Table().files.push_back({u"BEAR", 1024});
  Table().files.push_back({u"bear", 1024});
  MakeFile("new.wav", 10);
  ASSERT_TRUE(Replace(1, "new.wav"));
  auto list = LastSetList();
  ASSERT_EQ(list.size(), 32u);
  EXPECT_EQ(list[0].name, u"Untitled");
  EXPECT_EQ(list[30].name, u"new");
  EXPECT_EQ(list[31].name, u"bear~1");
}

TEST_F(StoryLogic, SizesCountInWholeUnits) {
  Table().files = {{u"a", 0}, {u"b", 1}, {u"c", 1024}, {u"d", 1025}};
  uint32_t total, used;
  FileInfo* first;
  ASSERT_EQ(open_fat(&total, &used, &first), 0);
  // Each size is rounded up to a multiple of 1024 before adding: 0 stays 0, 1 becomes 1024 and
  // 1025 becomes 2048.
  EXPECT_EQ(used, 0u + 1024 + 1024 + 2048);
  // The rounded value needs 33 bits, so the result has to be wider than the 32-bit size it came
  // from.
  EXPECT_EQ(taledeck::RoundedSize(0xFFFFFFFFull), 0x100000000ull);

  // Sizes that add up beyond 32 bits (only a damaged table lists them) do
  // not wrap around to a small used figure.
  Table().files = {{u"a", 0xFFFFFC01u}, {u"b", 0x80000000u}};
  ASSERT_EQ(open_fat(&total, &used, &first), 0);
  // 0xFFFFFC01 rounds up to 0x100000000, and with 0x80000000 the sum is 0x180000000. In 32 bits
  // that would read 0x80000000; the reported figure stops at the maximum instead.
  EXPECT_EQ(used, 0xFFFFFFFFu);
  MakeFile("new.wav", 10);
  EXPECT_FALSE(Replace(3, "new.wav"));
  EXPECT_EQ(LastStatus().message, u"The Space of Device is Full! Can't Replace.");
}

TEST_F(StoryLogic, OpenFailuresLeaveNothingBehind) {
  struct Case {
    const char* what;
    void (*arrange)();
    int32_t result;
    // Whether a handle remains after the failure. Only a failed listing comes after the table is
    // fully open, so that case keeps the handle and also reports the total.
    bool tableOpen;
    uint32_t total;
  } cases[] = {
      {"no player", [] { Table().attached = false; }, 5, false, 0},
      {"no handle", [] { Table().openFails = true; }, 6, false, 0},
      {"flash info fails", [] { Table().flashInfoResult = 1; }, 7, false, 0},
      {"flash unknown", [] { Table().dataAreaSize = 0; }, 7, false, 0},
      {"listing fails", [] { Table().fileInfoResult = 9; }, 9, true, 8126464},
  };
  for (const auto& c : cases) {
    fake::ResetKnobs();
    Table().files.clear();
    Stories(3);
    uint32_t total, used;
    FileInfo* first;
    ASSERT_EQ(open_fat(&total, &used, &first), 0);  // a table that must be closed first
    c.arrange();
    // Junk in all three outputs, so a failing open has to overwrite them rather than leave them
    // alone.
    total = used = 123;
    first = reinterpret_cast<FileInfo*>(&total);
    EXPECT_EQ(open_fat(&total, &used, &first), c.result) << c.what;
    EXPECT_EQ(total, c.total) << c.what;
    EXPECT_EQ(used, 0u) << c.what;
    EXPECT_EQ(first, nullptr) << c.what;
    // The open above left one handle. A count of 0, or of 1 for the listing case, shows that it
    // was closed before the new attempt.
    EXPECT_EQ(Table().openHandles, c.tableOpen ? 1 : 0) << c.what;
    // replace_story fails on the same open without touching the texts.
    EXPECT_FALSE(Replace(1, "x")) << c.what;
  }
}

TEST_F(StoryLogic, DeviceAndBatteryNeedNoTable) {
  EXPECT_EQ(check_device(), 0);
  int32_t level = 99;
  EXPECT_NE(get_battery_value(&level), 0);
  // The level is set to 0 even when the battery answers yes; the answer itself is the return
  // value, where nonzero means yes.
  EXPECT_EQ(level, 0);
  EXPECT_EQ(Table().calls.back(), "GetBatteryValue 0");

  uint32_t total, used;
  FileInfo* first;
  Stories(2);
  ASSERT_EQ(open_fat(&total, &used, &first), 0);
  const std::size_t before = Table().calls.size();
  Table().battery = 0;
  EXPECT_EQ(get_battery_value(&level), 0);
  Table().attached = false;
  EXPECT_EQ(check_device(), 5);
  // Exactly one call each and no OpenFAT: both queries leave the open table alone, so its handle
  // and records survive even with the player gone.
  EXPECT_EQ(fake::CallsAfter(before), "GetBatteryValue 0 CheckDevice");
  EXPECT_EQ(Table().openHandles, 1);
  EXPECT_EQ(Names(first), (std::vector<std::u16string>{u"s0", u"s1"}));
}

TEST_F(StoryLogic, RecordsLiveUntilTheNextOpen) {
  Stories(31);
  uint32_t total, used;
  FileInfo* first;
  ASSERT_EQ(open_fat(&total, &used, &first), 0);
  const std::size_t listed = Table().liveNodes.size();
  MakeFile("new.wav", 100);
  ASSERT_TRUE(Replace(1, "new.wav"));
  ASSERT_TRUE(Replace(1, "new.wav"));
  // One handle at a time; the host's records are still readable.
  EXPECT_EQ(Table().openHandles, 1);
  EXPECT_EQ(Names(first).size(), 31u);
  // The host's listing and the last replacement's; the first replacement's
  // went back with the second.
  EXPECT_EQ(Table().liveNodes.size(), 2 * listed);
  ASSERT_EQ(open_fat(&total, &used, &first), 0);
  // A new open_fat ends the life of the host's old records and of the replacement's, so pointers
  // from earlier listings must not be used after it.
  EXPECT_EQ(Table().liveNodes.size(), listed);
  EXPECT_EQ(Table().openHandles, 1);
}

TEST_F(StoryLogic, ReplacementsWithoutOpenKeepMemoryBounded) {
  Stories(31);
  uint32_t total, used;
  FileInfo* first;
  ASSERT_EQ(open_fat(&total, &used, &first), 0);
  MakeFile("new.wav", 100);
  ASSERT_TRUE(Replace(2, "new.wav"));
  // Measured after one replacement, not after the open, because from then on the host's listing
  // and one replacement's listing are both held. The 200 further rounds must not add to either
  // count.
  const std::size_t afterOne = taledeck::LiveRecordCount();
  const std::size_t nodesAfterOne = Table().liveNodes.size();
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(Replace(2, "new.wav"));
  EXPECT_EQ(taledeck::LiveRecordCount(), afterOne);
  EXPECT_EQ(Table().liveNodes.size(), nodesAfterOne);
  // The host's records of open_fat are still whole.
  EXPECT_EQ(Names(first).size(), 31u);
}

TEST_F(StoryLogic, RecordsOfAFailedReplaceOpenAreFreedLater) {
  Stories(31);
  uint32_t total, used;
  FileInfo* first;
  ASSERT_EQ(open_fat(&total, &used, &first), 0);
  Table().attached = false;
  EXPECT_FALSE(Replace(1, "x"));  // closes the table, cannot open another
  EXPECT_EQ(Table().openHandles, 0);
  // The failed open closed the handle but did not free the host's records, which may still be read
  // until the next open_fat.
  EXPECT_EQ(Names(first).size(), 31u);
  Table().attached = true;
  ASSERT_EQ(open_fat(&total, &used, &first), 0);
  EXPECT_EQ(Table().liveNodes.size(), 31u);
}

TEST_F(StoryLogic, SlotBounds) {
  // 30 stories without a slot plus one for each of the 64 slots.
  Stories(94);
  MakeFile("new.wav", 10);
  // The values just outside 1 to 64, and the largest one: 29 + 0xFFFFFFFF wraps to 28 in 32 bits,
  // a valid index, so the range has to be checked on the slot itself.
  for (uint32_t slot : {0u, 65u, 0xFFFFFFFFu}) {
    const std::size_t before = Table().calls.size();
    EXPECT_FALSE(Replace(slot, "new.wav")) << slot;
    EXPECT_EQ(fake::CallsAfter(before).find("SetFileInfo"), std::string::npos);
    Status st = LastStatus();
    EXPECT_EQ(st.message, u"the index Error, must between to 1 ~ 64");
    EXPECT_EQ(st.step, u"ReplaceStory");
  }
  // Both ends of the range: 29 + 1 = 30 and 29 + 64 = 93. The scripted table does not take over
  // the list it is given, so the second round starts from the same 94 stories and the title is
  // "new" again, not "new~1".
  for (auto [slot, position] : {std::pair{1u, 30u}, std::pair{64u, 93u}}) {
    ASSERT_TRUE(Replace(slot, "new.wav"));
    auto list = LastSetList();
    ASSERT_EQ(list.size(), 94u);
    EXPECT_EQ(list[position].name, u"new");
    EXPECT_TRUE(list[position].isNew);
    // The record carries the exact file size; rounding to 1024 is applied only when space is
    // counted.
    EXPECT_EQ(list[position].size, 10u);
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](auto& f) { return f.isNew; }), 1);
    EXPECT_EQ(list[position - 1].name, plat::Utf8ToWide("s" + std::to_string(position - 1)));
  }
}

TEST_F(StoryLogic, ReplacementCallOrderAndTexts) {
  Stories(31);
  MakeFile("story.bin", 3000, 's');
  const std::size_t before = Table().calls.size();
  ASSERT_TRUE(Replace(1, "story.bin"));
  // The order matters: SetFileInfo places the story, WriteFileData sends its bytes, and Sync comes
  // last, so the table is written to the player only once the data it describes is there.
  EXPECT_EQ(fake::CallsAfter(before),
            "CheckDevice OpenFAT 0 5 262144 1024 SetHardwareParameter 65535 65535 65535 GetFlashInfo GetFileInfo "
            "SetFileInfo WriteFileData 3000 Sync");
  EXPECT_EQ(Table().written, std::vector<uint8_t>(3000, 's'));
  Status st = LastStatus();
  EXPECT_EQ(st.step, u"SyncFATData");
  EXPECT_EQ(st.message, u"");
  EXPECT_TRUE(fs::exists("story.mrc"));
}

TEST_F(StoryLogic, SlotBeyondTheEndAppends) {
  // 30 is the boundary: slot 1 means index 30, one past the end. Shorter tables get no filler
  // entries; the story goes directly after the last one.
  for (int count : {0, 5, 30}) {
    Table().files.clear();
    Stories(count);
    MakeFile("tale.wav", 10);
    ASSERT_TRUE(Replace(1, "tale.wav")) << count;
    auto list = LastSetList();
    ASSERT_EQ(list.size(), static_cast<std::size_t>(count) + 1);
    EXPECT_EQ(list.back().name, u"tale");
    // The replacement succeeded, yet the message is not empty. Success has to be read from the
    // return value, not from the text.
    EXPECT_EQ(LastStatus().message, u"DelectMusic : index does not exist");
  }
}

TEST_F(StoryLogic, ReplacingTheLastStory) {
  Stories(33);
  MakeFile("tale.wav", 10);
  ASSERT_TRUE(Replace(3, "tale.wav"));
  auto list = LastSetList();
  ASSERT_EQ(list.size(), 33u);
  EXPECT_EQ(list[31].name, u"s31");
  EXPECT_EQ(list[32].name, u"tale");
  // Slot 3 is index 32, the last existing story. The empty message tells a true replacement from
  // an append, which would put the title in the same place.
  EXPECT_EQ(LastStatus().message, u"");
}

TEST_F(StoryLogic, SpaceCheckIsStrict) {
  // 30 stories of 1 KiB and a 2 KiB story in slot 1: 8 KiB free, 10 KiB
  // with the old story's space.
  Table().dataAreaSize = 40 * 1024;
  Stories(30);
  Table().files.push_back({u"old", 2048});
  struct Case {
    std::size_t size;
    bool accepted;
  } cases[] = {{10240, false}, {10239, false}, {9217, false}, {9216, true}, {0, true}};
  for (const auto& c : cases) {
    MakeFile("big.wav", c.size);
    EXPECT_EQ(Replace(1, "big.wav"), c.accepted) << c.size;
    if (!c.accepted) {
      const Status st = LastStatus();
      EXPECT_EQ(st.message, u"The Space of Device is Full! Can't Replace.");
      EXPECT_EQ(st.step, u"ReplaceMusic");
    }
  }
}

TEST_F(StoryLogic, SourceOfFourGibibytesDoesNotWrapAround) {
  Stories(30);
  {
    std::ofstream("huge.wav");
  }
  // Sparse where the file system can; one that cannot is no fault of ours.
  std::error_code ec;
  // Errors go to `ec` instead of throwing, so a file system without room for it leads to a skip.
  // The size is chosen because its low 32 bits are 0: cut to 32 bits it would look like an empty
  // file and pass the space check.
  fs::resize_file("huge.wav", 0x100000000ull, ec);
  if (ec) GTEST_SKIP() << "cannot make a 4 GiB file here: " << ec.message();
  EXPECT_FALSE(Replace(1, "huge.wav"));
  EXPECT_EQ(LastStatus().message, u"The Space of Device is Full! Can't Replace.");
}

TEST_F(StoryLogic, MissingSourceChangesNothing) {
  Stories(31);
  const std::size_t before = Table().calls.size();
  EXPECT_FALSE(Replace(1, "no-such-file.wav"));
  EXPECT_EQ(fake::CallsAfter(before).find("SetFileInfo"), std::string::npos);
  Status st = LastStatus();
  EXPECT_EQ(st.message, u"Can't open the source file! Can't Replace.");
  EXPECT_EQ(st.step, u"ReplaceMusic");
  // Not even an empty staging copy may be left behind when the source cannot be opened.
  EXPECT_TRUE(fs::is_empty("."));
}

TEST_F(StoryLogic, TitleCutKeepsSurrogatePairsWhole) {
  Stories(30);
  fs::create_directories("in");
  // 15 units: the cut at 14 keeps the last pair whole by dropping it.
  ASSERT_TRUE(Replace(1, MakeFile("in/a🐻🐻🐻🐻🐻🐻🐻.wav", 5)));
  EXPECT_EQ(LastSetList()[30].name, u"a🐻🐻🐻🐻🐻🐻");
  // The staging copy is named after the shortened title, not after the source file.
  EXPECT_TRUE(fs::exists(U8(plat::WideToUtf8(u"a🐻🐻🐻🐻🐻🐻") + ".mrc")));
}

// The wide path opens as it is, whatever the ANSI code page holds.
TEST_F(StoryLogic, SourcesNamedInAnyScript) {
  Stories(30);
  fs::create_directories("in");
  const std::u16string titles[] = {u"Bear", u"B\u00e4r", u"\u041c\u0435\u0434\u0432\u0435\u0434\u044c",
                                   u"\u304f\u307e", u"\U0001F43B"};
  // The table has just the 30 stories without a slot, so each replacement appends, and the new
  // story is the last entry of its list.
  std::uint32_t slot = 1;
  for (const auto& title : titles) {
    const std::string name = plat::WideToUtf8(title);
    ASSERT_TRUE(Replace(slot, MakeFile("in/" + name + ".orla", 5))) << name;
    EXPECT_EQ(LastSetList().back().name, title) << name;
    EXPECT_TRUE(fs::exists(U8(name + ".mrc"))) << name;
    ++slot;
  }
}

TEST_F(StoryLogic, TitlesAndStagingNames) {
  Stories(30);
  Table().files.push_back({u"Bear", 1024});
  Table().files.push_back({u"Fox", 1024});
  fs::create_directories("in/sub");
  // The title is the part after the last separator, without its last extension, cut to 14 units
  // and then made unique. So "a.b.c" gives "a.b", and "..mrc" gives ".". Backslashes count as
  // separators everywhere: where they are legal in a file name, the "..\\" parts would otherwise
  // end up in the staging path.
  struct Case {
    std::string source;
    uint32_t slot;
    std::u16string title;
  } cases[] = {
      {MakeFile("in/Bear.wav", 5), 2, u"Bear~1"},  // Fox's slot; Bear stays in slot 1
      {MakeFile("in/noext", 5), 2, u"noext"},
      {MakeFile("in/a.b.c", 5), 2, u"a.b"},
      {MakeFile("in/LongerThanFourteen.wav", 5), 2, u"LongerThanFour"},
      {MakeFile("in/sub/..mrc", 5), 2, u"."},
      {MakeFile("in/sub/a\\..\\..\\up.wav", 5), 2, u"up"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Replace(c.slot, c.source)) << c.source;
    auto list = LastSetList();
    EXPECT_EQ(list[31].name, c.title) << c.source;
    EXPECT_TRUE(fs::exists(plat::WideToUtf8(c.title) + ".mrc")) << c.source;
  }
  // Every staging copy lies in the current directory.
  for (const auto& e : fs::directory_iterator(".")) {
    if (e.path().filename() != "in") {
      EXPECT_EQ(e.path().extension(), ".mrc") << e.path();
    }
  }
}

TEST_F(StoryLogic, StagingNameAsSourceIsUsedInPlace) {
  Stories(30);
  Table().files.push_back({u"old", 1024});
  MakeFile("Tale.mrc", 700, 't');
  for (const char* source : {"Tale.mrc", "./Tale.mrc"}) {
    // The leading dot only selects the absolute form of the path, so the source has to be
    // recognised as the staging file even when it is spelled differently. Copying the file onto
    // itself could destroy it.
    ASSERT_TRUE(Replace(1, (source[0] == '.' ? fs::current_path() / "Tale.mrc" : fs::path(source)).string()))
        << source;
    EXPECT_EQ(LastSetList()[30].name, u"Tale");
    EXPECT_EQ(Table().written, std::vector<uint8_t>(700, 't')) << source;
    EXPECT_EQ(fs::file_size("Tale.mrc"), 700u);
  }
}

TEST_F(StoryLogic, ReadOnlyStagingCopiesAreMadeWritable) {
  Stories(31);
  fs::create_directories("in");
  MakeFile("in/ro.wav", 10);
  MakeReadOnly("in/ro.wav");
  ASSERT_TRUE(Replace(1, "in/ro.wav"));
  EXPECT_FALSE(plat::IsReadOnly("ro.mrc"));
  EXPECT_EQ(Table().written.size(), 10u);
#if !defined(_WIN32)
  // A copy that comes out read-only through the creation mask (POSIX's;
  // on Windows only a read-only source, above, makes one) has its
  // attributes cleared.
  fs::remove("ro.mrc");
  // Created before the mask changes, so the source stays writable and only the copy comes out
  // read-only. Its 15 bytes also tell this write from the 10-byte one above.
  MakeFile("in/ro2.wav", 15);
  const mode_t mask = ::umask(0222);
  // Kept in a variable so the mask is restored before anything is asserted. A failing ASSERT_TRUE
  // returns at once and would leave the mask in force for later tests.
  const bool ok = Replace(1, "in/ro2.wav");
  ::umask(mask);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(plat::IsReadOnly("ro2.mrc"));
  EXPECT_EQ(Table().written.size(), 15u);
#endif
}

TEST_F(StoryLogic, ReadOnlyStagingCopyLeftFromBefore) {
  Stories(31);
  fs::create_directories("in");
  MakeFile("tale.mrc", 5, 'o');
  MakeReadOnly("tale.mrc");
  MakeFile("in/tale.wav", 20, 'n');
  // Checked below, since the right outcome depends on whether permissions bind this user. Fill and
  // length differ ('o' times 5, 'n' times 20), which shows which copy was used.
  const bool ok = Replace(1, "in/tale.wav");
  if (!ReadOnlyBindsUs()) {
    // Permissions do not stop the superuser: the copy is overwritten.
    ASSERT_TRUE(ok);
    EXPECT_EQ(Table().written, std::vector<uint8_t>(20, 'n'));
    EXPECT_FALSE(plat::IsReadOnly("tale.mrc"));
  } else {
    // Refused before anything reaches the player; the old copy stays.
    EXPECT_FALSE(ok);
    EXPECT_EQ(LastStatus().message, u"Can't copy the source file to the story copy! Can't import");
    EXPECT_EQ(fs::file_size("tale.mrc"), 5u);
    EXPECT_TRUE(Table().written.empty());
  }
}

TEST_F(StoryLogic, StagingNameInAnotherCaseIsAnotherFile) {
  // The staging name differs from the source only in case; on a file system
  // that tells them apart, the source is copied rather than an older copy
  // under the staging name being sent.
  Stories(31);
  MakeFile("Tale.mrc", 5, 'o');
  MakeFile("Tale.MRC", 30, 'n');
  // Where case is ignored, the second MakeFile overwrote the first, so there is one file of 30
  // bytes and nothing to tell apart.
  if (fs::file_size("Tale.mrc") == 30u) GTEST_SKIP() << "case-insensitive file system";
  ASSERT_TRUE(Replace(1, "Tale.MRC"));
  EXPECT_EQ(LastSetList()[30].name, u"Tale");
  EXPECT_EQ(Table().written, std::vector<uint8_t>(30, 'n'));
  EXPECT_EQ(fs::file_size("Tale.MRC"), 30u);
}

TEST_F(StoryLogic, DefragmentOnlyOnResultFour) {
  Stories(31);
  MakeFile("tale.wav", 10);
  struct Case {
    // One result per SetFileInfo call. A 4 leads to one defragmentation and one retry; a second 4,
    // a failed defragmentation or any other error ends the replacement before data is written.
    std::deque<uint32_t> setResults;
    uint32_t defrag;
    bool ok;
    const char* calls;
  } cases[] = {
      {{4, 0}, 0, true, "SetFileInfo Defragment 0 SetFileInfo WriteFileData 10 Sync"},
      {{4, 4}, 0, false, "SetFileInfo Defragment 0 SetFileInfo"},
      {{4}, 1, false, "SetFileInfo Defragment 0"},
      {{2}, 0, false, "SetFileInfo"},
  };
  for (const auto& c : cases) {
    Table().setResults = c.setResults;
    Table().defragResult = c.defrag;
    EXPECT_EQ(Replace(1, "tale.wav"), c.ok) << c.calls;
    // Has to come before LastStatus, whose own open would become the latest GetFileInfo in the
    // log.
    EXPECT_EQ(CallsAfterOpen(), c.calls);
    Status st = LastStatus();
    EXPECT_EQ(st.message, c.ok ? u"" : u"Can't allocate the story on Device! Can't import") << c.calls;
    EXPECT_EQ(st.step, c.ok ? u"SyncFATData" : u"SyncDrivceExV1") << c.calls;
  }
}

TEST_F(StoryLogic, FailedDataWriteWithdrawsTheNewStory) {
  Stories(31);
  MakeFile("tale.wav", 10);
  for (bool attached : {true, false}) {
    Table().writeResult = 1;
    Table().attached = attached;
    // The open uses up this answer, so the CheckDevice after the failed write gets `attached`.
    // False there plays a player pulled out during the write, and decides which message is given.
    Table().checkAnswers = {true};  // present for the open
    EXPECT_FALSE(Replace(1, "tale.wav"));
    EXPECT_EQ(CallsAfterOpen(), "SetFileInfo WriteFileData 10 CheckDevice SetFileInfo");
    auto withdrawn = LastSetList();
    // 31 stories less the replaced one: the withdrawing list drops the new story and does not
    // bring the old one back. No Sync follows within this call.
    EXPECT_EQ(withdrawn.size(), 30u);
    EXPECT_TRUE(std::none_of(withdrawn.begin(), withdrawn.end(), [](auto& f) { return f.isNew; }));
    Status st = LastStatus();
    EXPECT_EQ(st.message, attached ? u"Can't write the story data to Device! Can't import"
                                   : u"Device Error! Please re-plugin Device");
    EXPECT_EQ(st.step, u"SyncDrivceExV1");
  }
}

TEST_F(StoryLogic, FailedTableWriteIsReported) {
  Stories(31);
  MakeFile("tale.wav", 10);
  for (bool attached : {true, false}) {
    Table().syncResult = 1;
    Table().attached = attached;
    Table().checkAnswers = {true};
    EXPECT_FALSE(Replace(1, "tale.wav"));
    // Unlike a failed data write, no second SetFileInfo follows: the story's data is complete, so
    // the new entry is kept.
    EXPECT_EQ(CallsAfterOpen(), "SetFileInfo WriteFileData 10 Sync CheckDevice");
    Status st = LastStatus();
    EXPECT_EQ(st.message, attached ? u"Can't write the story table to Device!" : u"Device Error! Please re-plugin Device");
    EXPECT_EQ(st.step, u"SyncFATData");
  }
}

TEST_F(StoryLogic, StagingCopyUnreadableAtWriteTime) {
  Stories(31);
  MakeFile("tale.wav", 10);
  for (bool remove : {false, true}) {
    // The staging copy changes between the space check and the data write.
    Table().onSetFileInfo = [remove] {
      if (remove) {
        fs::remove("tale.mrc");
      } else {
        std::ofstream("tale.mrc", std::ios::trunc) << "abc";
      }
      // Unhooks itself so that the second SetFileInfo, which withdraws the story, does not run it
      // again.
      fake::Table().onSetFileInfo = nullptr;
    };
    EXPECT_FALSE(Replace(1, "tale.wav"));
    // WriteFileData is absent: the copy is found unusable before any data goes to the player.
    EXPECT_EQ(CallsAfterOpen(), "SetFileInfo SetFileInfo");
    EXPECT_EQ(LastSetList().size(), 30u);
    EXPECT_EQ(LastStatus().message, u"Can't open the story copy! Can't import");
  }
}

TEST_F(StoryLogic, StatusTextsAreCutAt1024Units) {
  struct Case {
    std::size_t length;
  } cases[] = {{0}, {1023}, {1024}, {1500}};
  for (const auto& c : cases) {
    taledeck::LastMessage() = std::u16string(c.length, u'm');
    taledeck::StepName() = std::u16string(c.length, u's');
    // One unit beyond each buffer shows that nothing is written past it.
    std::vector<TDWCHAR> m(TALEDECK_STATUS_CHARS + 1, u'x'), s(TALEDECK_STATUS_CHARS + 1, u'x');
    replace_story(0, TD_WIDE(""), m.data(), s.data());
    // A text of 1024 units or more fills the buffer and leaves no terminating zero, so callers
    // must bound their reads by TALEDECK_STATUS_CHARS. At 1023 exactly one zero remains.
    const std::size_t kept = std::min<std::size_t>(c.length, TALEDECK_STATUS_CHARS);
    for (const auto* b : {&m, &s}) {
      const TDWCHAR fill = b == &m ? u'm' : u's';
      EXPECT_EQ(std::count(b->begin(), b->end() - 1, fill), static_cast<long>(kept)) << c.length;
      EXPECT_EQ(std::count(b->begin(), b->end() - 1, u'\0'), static_cast<long>(TALEDECK_STATUS_CHARS - kept));
      EXPECT_EQ(b->back(), u'x') << c.length;
    }
  }
}

TEST(StoryNames, FileTitleAndPath) {
  EXPECT_EQ(taledeck::FileTitle(u"a.b.wav"), u"a.b");
  EXPECT_EQ(taledeck::FileTitle(u"plain"), u"plain");
  // Everything from the last dot is removed, even a leading one, so the title can be empty. The
  // standard library's stem() would return ".mrc" here.
  EXPECT_EQ(taledeck::FileTitle(u".mrc"), u"");
  // Both kinds of slash are split on whichever platform the test runs.
  EXPECT_EQ(taledeck::FileNameOfPath(u"C:\\dir\\x.wav"), u"x.wav");
  EXPECT_EQ(taledeck::FileNameOfPath(u"/d/e/y.wav"), u"y.wav");
  EXPECT_EQ(taledeck::FileNameOfPath(u"z"), u"z");
}

}  // namespace
