// Without TALEDECK_STATE_DIR the host keeps what it wrote under
// %LOCALAPPDATA%\taledeck, and the deep check reads it back from there.
#include <fstream>

#include "../host_safety_fixture.h"

namespace fattest {
namespace {

TEST_F(HostSafety, StateFolderLiesUnderLocalAppData) {
  const fs::path appData = dir_ / "AppData Local";
  fs::create_directories(appData);
  plat::testing::ScopedEnv noOverride("TALEDECK_STATE_DIR", nullptr);
  plat::testing::ScopedEnv local("LOCALAPPDATA", appData.string().c_str());
  Blank(k8M);
  const std::string story = (dir_ / "Tale.bin").string();
  // The unnamed stream is destroyed at the end of this statement, so the story is flushed and
  // closed before the host opens it.
  std::ofstream(story, std::ios::binary) << std::string(5000, 'x');
  std::string out;
  ASSERT_EQ(Host({"replace", "1", story}, &out), 0) << out;
  bool player = false;
  std::error_code ec;
  // With the error code, a missing folder gives an empty range, so the test fails at the
  // expectation below and not with an exception.
  for (const auto& entry : fs::directory_iterator(appData / "taledeck", ec))
    player = player || entry.path().filename().string().rfind("player-", 0) == 0;
  EXPECT_TRUE(player) << "no player folder in " << (appData / "taledeck").string();
  EXPECT_EQ(Host({"flash", "check", "--deep"}, &out), 0) << out;
  EXPECT_NE(out.find("1 story compared"), std::string::npos) << out;
  auto img = Image();
  // Offset 4000 lies inside the story's 5000 bytes, not in the padding after them, and the XOR is
  // certain to change the byte.
  img[kDataStart + 4000] ^= 0x10;
  SetImage(img);
  EXPECT_EQ(Host({"flash", "check", "--deep"}, &out), 1) << out;
  EXPECT_NE(out.find("'Tale': its data differs from what the host wrote"), std::string::npos) << out;
}

}  // namespace
}  // namespace fattest
