// Ctrl-C during a batch put: SIGINT to the host's process group (as a
// terminal sends it) while the files convert leaves the player as it was;
// during the table write it is held until the change ends, and undo takes
// the whole batch back. Either way no work folder and no lock stay behind.
// SIGINT to the host alone stops its conversions with it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "../host_lock_fixture.h"

namespace fattest {
namespace {

class HostBatchInterrupt : public HostLocks {
 protected:
  struct Ended {
    bool signalled = false;
    int status = -1;
    std::string printed;
    std::vector<pid_t> children;  // the host's when it got the signal
    std::vector<pid_t> running;   // of those, the ones alive once it ended
  };

  // The processes whose parent is `parent`, from /proc.
  static std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      pid_t pid = 0;
      if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr != name.data() + name.size()) continue;
      std::ifstream in(it->path() / "stat");
      std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // "pid (name) state ppid ...": the name may hold anything but the last ')'.
      const auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(stat.substr(close + 1));
      std::string state;
      pid_t ppid = 0;
      if (fields >> state >> ppid && ppid == parent) out.push_back(pid);
    }
    return out;
  }

  // Runs the host in a process group of its own with TMPDIR at tmp_, and
  // sends SIGINT to the group once `ready` holds (polled); with
  // `hostAlone`, to the host only, once it runs `hostAlone` children.
  Ended InterruptWhen(const Args& args, const std::function<bool()>& ready, std::size_t hostAlone = 0) {
    fs::create_directories(tmp_);
    const std::string report = (dir_ / "report.txt").string();
    const pid_t child = fork();
    if (child == 0) {
      ::setpgid(0, 0);
      setenv("TMPDIR", tmp_.c_str(), 1);
      const int out = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(out, 1);
      ::dup2(null, 2);
      std::vector<std::string> argv{HostPath(), "--image", image_};
      argv.insert(argv.end(), args.begin(), args.end());
      std::vector<char*> p;
      for (std::string& a : argv) p.push_back(a.data());
      p.push_back(nullptr);
      ::execv(p[0], p.data());
      ::_exit(127);
    }
    ::setpgid(child, child);  // either side may get there first
    Ended e;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(child, &status, WNOHANG) == child) break;
      if (ready() && (hostAlone == 0 || (e.children = ChildrenOf(child)).size() >= hostAlone)) {
        e.signalled = ::kill(hostAlone > 0 ? child : -child, SIGINT) == 0;
        ::waitpid(child, &status, 0);
        for (const pid_t c : e.children)
          if (::kill(c, 0) == 0) e.running.push_back(c);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    e.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(report);
    e.printed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The conversions got the signal with the host; wait until none is left.
    for (int i = 0; i < 500 && ::kill(-child, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(-child, SIGKILL);  // none should be left; none outlives a failed test
    return e;
  }

  // A conversion has its input in a job folder of the batch.
  bool Converting() const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(tmp_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->path().filename() == "input.wav") return true;
    return false;
  }

  // The flash log shows a write into the data area: the change is writing.
  bool WritingData() const {
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("write 0x", 0) == 0 && std::stoul(line.substr(6), nullptr, 16) >= kDataStart) return true;
    return false;
  }

  // Nothing stays behind: the temporary folder is empty and the player's
  // lock is free (a change that will not wait goes through).
  void NothingLeft() {
    EXPECT_TRUE(fs::is_empty(tmp_)) << fs::directory_iterator(tmp_)->path();
    std::string out;
    EXPECT_EQ(Host({"--no-wait", "flash", "check"}, &out), 0) << out;
  }

  // A blank player with one story put before the batch: what it holds.
  std::vector<Story> OneStoryBefore() {
    Blank(k8M);
    std::string out;
    EXPECT_EQ(Host({"put", "2", WavNamed("Keep", 0.5)}, &out), 0) << out;
    return Stories();
  }

  std::vector<std::string> LongTales() {
    return {WavNamed("Bear", 40), WavNamed("Fox", 45), WavNamed("Owl", 35)};
  }

  void SetUp() override {
    HostLocks::SetUp();
    tmp_ = dir_ / "tmp";
  }

  fs::path tmp_;
};

TEST_F(HostBatchInterrupt, CtrlCWhileTheFilesConvertLeavesThePlayerAsItWas) {
  std::string out;
  const auto before = OneStoryBefore();
  const auto tales = LongTales();
  const Ended e = InterruptWhen({"put", "1", tales[0], tales[1], tales[2], "-j", "3"}, [this] { return Converting(); });
  ASSERT_TRUE(e.signalled) << e.printed;
  EXPECT_EQ(e.status, 130) << e.printed;
  EXPECT_TRUE(Holds(before));
  NothingLeft();
  // Nothing was changed, so there is nothing to undo: the last step is the
  // story put before the batch.
  ASSERT_EQ(Host({"undo"}, &out), 0) << out;
  EXPECT_EQ(Stories().size(), 0u) << out;
}

TEST_F(HostBatchInterrupt, SigintToTheHostAloneStopsItsConversions) {
  std::string out;
  const auto before = OneStoryBefore();
  const auto tales = LongTales();
  // As a script's kill or a server stopping its worker sends it: the
  // conversions, in the host's group, get nothing themselves.
  const Ended e =
      InterruptWhen({"put", "1", tales[0], tales[1], tales[2], "-j", "3"}, [this] { return Converting(); }, 3);
  ASSERT_TRUE(e.signalled) << e.printed;
  EXPECT_EQ(e.status, 130) << e.printed;
  EXPECT_EQ(e.children.size(), 3u);
  EXPECT_TRUE(e.running.empty()) << e.running.size() << " conversions ran on, the first " << e.running.front();
  EXPECT_TRUE(Holds(before));
  NothingLeft();
}

TEST_F(HostBatchInterrupt, CtrlCDuringTheWriteIsHeldAndUndoTakesTheWholeBatchBack) {
  std::string out;
  const auto before = OneStoryBefore();
  // Long enough that the data takes many sector writes after the first.
  const auto tales = LongTales();
  Log(true);
  const Ended e = InterruptWhen({"put", "1", tales[0], tales[1], tales[2]}, [this] { return WritingData(); });
  Log(false);
  ASSERT_TRUE(e.signalled) << e.printed;
  EXPECT_EQ(e.status, 130) << e.printed;
  // Held until the change ended: its result is out, and the batch is whole.
  EXPECT_NE(e.printed.find("3 of 3 stories put"), std::string::npos) << e.printed;
  const auto now = Stories();
  ASSERT_GE(now.size(), 33u);
  EXPECT_EQ(now[30].name, u"Bear");
  EXPECT_EQ(now[31].name, u"Fox");
  EXPECT_EQ(now[32].name, u"Owl");
  NothingLeft();
  ASSERT_EQ(Host({"undo"}, &out), 0) << out;
  EXPECT_TRUE(Holds(before)) << out;
}

}  // namespace
}  // namespace fattest
