// The story commands of the host, run as a separate process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/testing/test_support.h"
#include "taledeck/tests/player_fixture.h"

namespace fs = std::filesystem;

namespace {

using player::Pattern;
using player::Story;

struct Result {
  int status;
  std::string out, err;
};

class Host : public player::PlayerTest {
 protected:
  // args: words apart by blanks; env: one NAME=VALUE or nothing.
  Result Taledeck(const std::string& args, const std::string& env = "", std::string image = "") {
    if (image.empty()) image = image_;
    std::vector<std::string> argv{TD_BIN_DIR "/" + plat::testing::ExecutableName("taledeck"), "--image", image};
    std::istringstream words(args);
    for (std::string w; words >> w;) argv.push_back(w);
    const auto eq = env.find('=');
    const std::string name = env.substr(0, eq);
    std::optional<plat::testing::ScopedEnv> setting;
    if (eq != std::string::npos) setting.emplace(name.c_str(), env.substr(eq + 1).c_str());
    Result r;
    r.status = plat::testing::RunProgram(argv, &r.out, &r.err);
    return r;
  }
  static std::vector<uint8_t> Read(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
};

std::vector<Story> Library() {
  std::vector<Story> v;
  for (int i = 0; i < 31; ++i) v.push_back({u"s" + std::u16string(1, u'a' + i % 26), Pattern(1024, uint8_t(i))});
  return v;
}

TEST_F(Host, ReplacedStoryExportsByteForByte) {
  Seed(Library());
  for (std::size_t size : {4096u, 5000u}) {
    const auto data = Pattern(size, 9);
    WriteFile("tale.bin", data);
    Result r = Taledeck("replace 1 tale.bin");
    ASSERT_EQ(r.status, 0) << r.err;
    r = Taledeck("export 1 back.bin --force");
    ASSERT_EQ(r.status, 0) << r.err;
    auto back = Read("back.bin");
    ASSERT_EQ(back.size(), (size + 1023) / 1024 * 1024);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_TRUE(std::all_of(back.begin() + static_cast<long>(size), back.end(), [](uint8_t b) { return b == 0xFF; }));
  }
  Result r = Taledeck("list --json");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("{\"position\": 30, \"slot\": 1, \"name\": \"tale\", \"size\": 5120"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"position\": 0, \"slot\": null, \"name\": \"sa\", \"size\": 1024"), std::string::npos);
  r = Taledeck("export --position 3 sys.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read("sys.bin"), Library()[3].data);
}

TEST_F(Host, ExitStatusAndTexts) {
  // The player's own 30 entries: slot 1 is the next one.
  std::vector<Story> own = Library();
  own.resize(30);
  Seed(own);
  WriteFile("a.bin", Pattern(100, 1));
  struct Case {
    std::string args, env, image;
    int status;
    const char* err;  // a part of the error line
  } cases[] = {
      {"status", "", "", 0, ""},
      {"list", "", "", 0, ""},
      {"replace 0 a.bin", "", "", 2, "SLOT"},
      {"replace 1 missing.bin", "", "", 1, "cannot read"},
      {"replace 1 a.bin", "FWPORT_FAULT=cut:1", "", 1,
       "failed at step SyncDrivceExV1: Device Error! Please re-plugin Device"},
      // The table write that failed is made again when the table is read.
      {"replace 1 a.bin", "FWPORT_FAULT=erase:2", "", 0,
       "failed at step SyncFATData: Can't write the story table to Device!, but the story is on the player"},
      {"export 2 o.bin", "", "", 1, "no story at slot 2 (it has 31 entries)"},
      {"convert missing.wav o.bin", "", "", 1, "cannot read"},
      {"convert a.bin o.bin --codec mp3", "", "", 2, "--codec"},
      {"convert a.bin o.bin --rate fast", "", "", 2, "--rate"},
      {"status", "", "/nonexistent", 1, "no player attached"},
      {"list", "", "/nonexistent", 1, "no player attached"},
      {"replace 1 a.bin", "", "/nonexistent", 1, "no player attached"},
  };
  for (const auto& c : cases) {
    Result r = Taledeck(c.args, c.env, c.image);
    EXPECT_EQ(r.status, c.status) << c.args << " " << c.env << ": " << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << ": " << r.err;
  }
  // The table write left pending was retried when the table was next
  // opened, so the story is on the player now.
  Result r = Taledeck("export 1 back.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read("back.bin").size(), 1024u);
}

// A failed table write that the next open puts right is no failure of the
// story; a failed data write is, and says what the slot holds.
TEST_F(Host, FailedChangesReportWhatThePlayerHolds) {
  WriteFile("a.bin", Pattern(100, 1));
  Seed(Library());
  Result r = Taledeck("replace 1 a.bin", "FWPORT_FAULT=erase:2");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("but the story is on the player"), std::string::npos) << r.err;
  r = Taledeck("export 1 back.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto back = Read("back.bin");
  const auto want = Pattern(100, 1);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), back.begin()));

  WriteFile("b.bin", Pattern(3000, 2));
  r = Taledeck("replace 1 b.bin", "FWPORT_FAULT=write:1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("slot 1 holds \"a\" (1024 bytes)"), std::string::npos) << r.err;
}

// The data of every story that is not an empty entry, by name: what a
// change must never lose.
std::map<std::u16string, std::vector<uint8_t>> Kept(const std::vector<Story>& stories) {
  std::map<std::u16string, std::vector<uint8_t>> kept;
  for (const Story& s : stories)
    if (!s.data.empty()) kept[s.name] = std::vector<uint8_t>(s.data.begin(), s.data.begin() + 1024);
  return kept;
}

// Remove, rename and move keep every other story in its slot and lose no
// data; each says what it changed.
TEST_F(Host, RemoveRenameMoveKeepEverySlot) {
  std::vector<Story> own = Library();
  own.resize(30);
  own.push_back({u"Bear", Pattern(3000, 40)});
  own.push_back({u"Fox", Pattern(1024, 41)});
  own.push_back({u"Owl", Pattern(2048, 42)});
  Seed(own);
  const auto before = Kept(Stories());
  struct Step {
    std::string args;
    int status;
    const char* out;  // a part of the report (or of the error line)
  } steps[] = {
      {"remove 2", 0, "removed \"Fox\" from slot 2"},
      {"remove 2", 1, "no story at slot 2"},
      {"rename 1 Bruin", 0, "renamed \"Bear\" in slot 1 to \"Bruin\""},
      {"rename 3 bruin", 1, "already named \"bruin\""},
      {"rename 3 a/b", 1, "path separator"},
      {"move 3 2", 0, "moved \"Owl\" from slot 3 to slot 2"},
      {"move 1 2", 0, "moved \"Owl\" from slot 2 to slot 1"},
      {"move 2 6", 0, "added 3 empty entries"},
      {"rename --position 4 System", 0, "table position 4 (no slot) to \"System\""},
      {"move 70 1", 2, "SLOT"},
      {"remove --position 94", 2, "--position"},
  };
  for (const Step& st : steps) {
    Result r = Taledeck(st.args);
    EXPECT_EQ(r.status, st.status) << st.args << ": " << r.err;
    EXPECT_NE((r.out + r.err).find(st.out), std::string::npos) << st.args << ": " << r.out << r.err;
  }
  const auto names = Names();
  ASSERT_EQ(names.size(), 36u);
  EXPECT_EQ(names[4], u"System");
  EXPECT_EQ(names[30], u"Owl");
  EXPECT_EQ(names[31], u"empty slot 2");
  EXPECT_EQ(names[35], u"Bruin");
  // Nothing but the removed story is gone.
  auto after = Kept(Stories());
  EXPECT_EQ(after.size(), before.size() - 1);
  EXPECT_EQ(after[u"Bruin"], before.at(u"Bear"));
  EXPECT_EQ(after[u"System"], before.at(u"se"));
  // Removing the last story drops the empty entries before it too.
  Result r = Taledeck("remove 6 --json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("{\"name\": \"Bruin\", \"new_name\": \"Bruin\", \"from_position\": 35, \"from_slot\": 6, "
                       "\"to_position\": null, \"to_slot\": null, \"empty\": false}"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Names().size(), 31u);
  EXPECT_EQ(Taledeck("flash check").status, 0);
}

// A short table is filled with empty entries up to the slot written, so
// the slot that list shows is the one that was asked for.
TEST_F(Host, ShortTableTakesAStoryInTheSlotAskedFor) {
  Seed({{u"a", Pattern(1024, 1)}, {u"b", Pattern(1024, 2)}});
  const auto data = Pattern(2500, 7);
  WriteFile("tale.bin", data);
  Result r = Taledeck("replace 5 tale.bin --json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"to_position\": 34, \"to_slot\": 5"), std::string::npos) << r.out;
  r = Taledeck("list --json");
  EXPECT_NE(r.out.find("{\"position\": 34, \"slot\": 5, \"name\": \"tale\", \"size\": 3072"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"position\": 1, \"slot\": null, \"name\": \"b\""), std::string::npos) << r.out;
  ASSERT_EQ(Taledeck("export 5 back.bin").status, 0);
  const auto back = Read("back.bin");
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  // An entry below slot 1 is written in place, the others keep theirs.
  WriteFile("sys.bin", Pattern(100, 9));
  r = Taledeck("replace --position 1 sys.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("replaced \"b\" in table position 1 (no slot); 'taledeck undo' brings it back"), std::string::npos) << r.out;
  const auto names = Names();
  ASSERT_EQ(names.size(), 35u);
  EXPECT_EQ(names[1], u"sys");
  EXPECT_EQ(names[34], u"tale");
  EXPECT_EQ(Taledeck("export --position 1 sys.out").status, 0);
  EXPECT_EQ(Read("sys.out").size(), 1024u);
}

}  // namespace
