// Ctrl-C during a change: SIGINT sent to the host while it writes the
// table is held until the change ends, then the host prints the change's
// result, exits with 130 and leaves no temporary files.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "../host_safety_fixture.h"

namespace fattest {
namespace {

TEST_F(HostSafety, InterruptDuringTheTableWriteIsHeldUntilTheChangeEnds) {
  Blank(k8M);
  std::vector<std::pair<std::u16string, std::vector<uint8_t>>> files;
  for (uint32_t i = 0; i < 33; ++i) files.push_back({u"S" + std::u16string(1, u'A' + (i % 26)) + (i >= 26 ? u"x" : u""), Pattern(1000 + 300 * i, i)});
  Populate(files);
  const auto before = Stories();
  const std::string story = (dir_ / "Big.bin").string();
  const auto bytes = Pattern(1536 * 1024, 77);
  std::ofstream(story, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const fs::path tmp = dir_ / "tmp";
  fs::create_directories(tmp);
  Log(true);
  const pid_t child = fork();
  if (child == 0) {
    setenv("TMPDIR", tmp.c_str(), 1);
    if (::chdir(dir_.c_str()) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    const int report = ::open((dir_ / "report.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(report, 1);
    ::dup2(null, 2);
    const std::string host = std::string(TD_BIN_DIR) + "/taledeck";
    ::execl(host.c_str(), host.c_str(), "--image", image_.c_str(), "replace", "2", story.c_str(), nullptr);
    ::_exit(127);
  }
  // Signals when the last data sector is written, just before the table.
  bool sent = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!sent && std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(log_);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("write 0x0019") != std::string::npos || text.find("erase 0x00000000") != std::string::npos) {
      sent = ::kill(child, SIGINT) == 0;
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  Log(false);
  ASSERT_TRUE(sent);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  // The change's result is printed before the held interrupt ends the run.
  std::ifstream report(dir_ / "report.txt");
  const std::string printed((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
  EXPECT_NE(printed.find("put \"Big\" into slot 2"), std::string::npos) << printed;
  std::vector<uint8_t> added(bytes);
  bool landed = false;
  EXPECT_TRUE(Intact(before, 31, added, &landed));
  EXPECT_TRUE(landed);
  std::string out;
  EXPECT_EQ(Host({"flash", "check", "--deep"}, &out), 0) << out;
  EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
}  // namespace fattest
