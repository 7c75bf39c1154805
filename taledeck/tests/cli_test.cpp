// The story commands of the host, run as a separate process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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
  Result Taledeck(const std::string& args, const std::string& env = "", std::string image = "") {
    if (image.empty()) image = image_;
    const std::string cmd = env + " " TD_BIN_DIR "/taledeck --image '" + image + "' " + args + " >out.txt 2>err.txt";
    const int raw = std::system(cmd.c_str());
    auto slurp = [](const char* name) {
      std::ifstream f(name);
      std::stringstream s;
      s << f.rdbuf();
      return s.str();
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp("out.txt"), slurp("err.txt")};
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
  EXPECT_NE(r.out.find("{\"position\":30,\"slot\":1,\"name\":\"tale\",\"size\":5120}"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"position\":0,\"slot\":null,\"name\":\"sa\",\"size\":1024}"), std::string::npos);
  r = Taledeck("export --position 3 sys.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read("sys.bin"), Library()[3].data);
}

TEST_F(Host, ExitStatusAndTexts) {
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
      {"replace 1 a.bin", "FWPORT_FAULT=erase:2", "", 1,
       "failed at step SyncFATData: Can't write the story table to Device!"},
      {"export 1 o.bin", "", "", 1, "no story in slot 1"},
      {"convert missing.wav o.bin", "", "", 1, "cannot read"},
      {"convert a.bin o.bin --codec mp3", "", "", 2, "--codec"},
      {"convert a.bin o.bin --rate fast", "", "", 2, "--rate"},
      {"status", "", "/nonexistent", 1, "no player attached"},
      {"list", "", "/nonexistent", 1, "no player attached"},
      {"replace 1 a.bin", "", "/nonexistent", 1, "could not open"},
  };
  for (const auto& c : cases) {
    Result r = Taledeck(c.args, c.env, c.image);
    EXPECT_EQ(r.status, c.status) << c.args << " " << c.env << ": " << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << ": " << r.err;
  }
  // The table write left pending was retried when the table was next
  // opened, so the story is on the player now.
  Result r = Taledeck("export --position 0 back.bin");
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

}  // namespace
