// The host's safety net: a failure, a power cut and a torn call at every
// mutating flash call of a put and of a defragmentation; afterwards the
// check is honest and recovery brings every story back. Also Ctrl-C during
// a change, backups, and the deep check.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "fat_fixture.h"

namespace fattest {
namespace {

namespace fs = std::filesystem;

struct Story {
  std::u16string name;
  std::vector<uint8_t> data;  // whole clusters as the flash holds them
};

class HostSafety : public FlashTest {
 protected:
  void SetUp() override {
    FlashTest::SetUp();
    state_ = (dir_ / "state").string();
    setenv("TALEDECK_STATE_DIR", state_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TALEDECK_STATE_DIR");
    FlashTest::TearDown();
  }

  std::string Command(const std::string& args, const std::string& env = "") const {
    // In the test's folder: replace stages the story library's copies in the current one.
    return "cd '" + dir_.string() + "' && " + env + " " + std::string(TD_BIN_DIR) + "/taledeck --image '" + image_ + "' " + args;
  }
  // Exit status; standard output in `out`.
  int Host(const std::string& args, std::string* out = nullptr, const std::string& env = "") {
    const std::string outPath = (dir_ / "out.txt").string();
    const int status = std::system((Command(args, env) + " >'" + outPath + "' 2>&1").c_str());
    std::ifstream in(outPath);
    std::stringstream text;
    text << in.rdbuf();
    if (out) *out = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A 16 kHz mono 16-bit WAV of a gliding tone.
  std::string Wav(double seconds) {
    const std::string path = (dir_ / "Tale.wav").string();
    const uint32_t n = static_cast<uint32_t>(seconds * 16000);
    std::vector<uint8_t> b(44 + 2 * n);
    auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(b.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
    put32(4, 36 + 2 * n);
    put32(16, 16);
    put32(20, 1 | (1u << 16));
    put32(24, 16000);
    put32(28, 32000);
    put32(32, 2 | (16u << 16));
    std::memcpy(b.data() + 36, "data", 4);
    put32(40, 2 * n);
    for (uint32_t i = 0; i < n; ++i) {
      const double t = i / 16000.0;
      const auto s = static_cast<int16_t>(9000 * std::sin(2 * 3.14159265 * (200 + 300 * t) * t));
      b[44 + 2 * i] = static_cast<uint8_t>(s);
      b[45 + 2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return path;
  }

  std::vector<Story> Stories(bool* readable = nullptr) {
    uint32_t listed = 0;
    std::vector<Story> out;
    for (auto& l : ReadAll(&listed)) out.push_back({l.name, l.readOk ? l.data : std::vector<uint8_t>()});
    if (readable) *readable = listed == 0;
    return out;
  }

  // Every story of before is where it was with its bytes; `at` holds the
  // story of before or `added` (which may also be appended at the end).
  bool Intact(const std::vector<Story>& before, size_t at, const std::vector<uint8_t>& added, bool* landed = nullptr) {
    bool readable = false;
    const auto now = Stories(&readable);
    if (!readable) return false;
    bool isNew = false;
    for (size_t i = 0; i < std::max(before.size(), now.size()); ++i) {
      if (i >= now.size()) return false;
      if (i == at && now[i].data == added) {
        isNew = true;
        continue;
      }
      if (i >= before.size() || now[i].data != before[i].data || now[i].name != before[i].name) return false;
    }
    if (landed) *landed = isNew;
    return now.size() == before.size() + (isNew && at >= before.size() ? 1 : 0);
  }

  std::vector<std::string> MutatingCalls() const {
    std::vector<std::string> calls;
    for (const std::string& line : LogLines())
      if (line.rfind("write ", 0) == 0 || line.rfind("erase ", 0) == 0) calls.push_back(line);
    return calls;
  }

  // Faults of every kind at each mutating call of `change`: the check tells
  // the truth, and recovery brings back every story (and the new one when
  // the change had gone through).
  void StepFaults(const std::string& change, size_t at, const std::vector<uint8_t>& added) {
    const auto base = Image();
    const auto before = Stories();
    Log(true);
    std::string out;
    ASSERT_EQ(Host(change, &out), 0) << out;
    const auto calls = MutatingCalls();
    Log(false);
    ASSERT_GE(calls.size(), 4u);
    int writes = 0, erases = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      const bool write = calls[i][0] == 'w';
      const int ordinal = write ? ++writes : ++erases;
      for (const std::string& rule : {std::string(write ? "write:" : "erase:") + std::to_string(ordinal),
                                     "cut:" + std::to_string(i + 1), "tear:" + std::to_string(i + 1)}) {
        SCOPED_TRACE(change + " with " + rule + " at " + calls[i]);
        SetImage(base);
        fs::remove_all(state_);
        const int status = Host(change, &out, "FWPORT_FAULT=" + rule);
        const bool intact = Intact(before, at, added);
        EXPECT_EQ(Host("flash check", &out), intact ? 0 : 1) << out;
        EXPECT_EQ(Host("flash recover", &out), 0) << out;
        bool landed = false;
        EXPECT_TRUE(Intact(before, at, added, &landed)) << out;
        if (status == 0 && !added.empty()) {
          EXPECT_TRUE(landed);
        }
        EXPECT_EQ(Host("flash check", &out), 0) << out;
      }
    }
  }

  // The player lists exactly `expected`, names and bytes.
  bool Holds(const std::vector<Story>& expected) {
    bool readable = false;
    const auto now = Stories(&readable);
    if (!readable || now.size() != expected.size()) return false;
    for (size_t i = 0; i < now.size(); ++i)
      if (now[i].name != expected[i].name || now[i].data != expected[i].data) return false;
    return true;
  }

  // As StepFaults, for a change that only rewrites the table: afterwards
  // the player holds what it held before or the change's whole result.
  void StepTableFaults(const std::string& change) {
    const auto base = Image();
    const auto before = Stories();
    Log(true);
    std::string out;
    ASSERT_EQ(Host(change, &out), 0) << out;
    const auto calls = MutatingCalls();
    Log(false);
    const auto after = Stories();
    ASSERT_FALSE(Holds(before)) << change << " changed nothing";
    ASSERT_GE(calls.size(), 2u);
    int writes = 0, erases = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      const bool write = calls[i][0] == 'w';
      const int ordinal = write ? ++writes : ++erases;
      for (const std::string& rule : {std::string(write ? "write:" : "erase:") + std::to_string(ordinal),
                                     "cut:" + std::to_string(i + 1), "tear:" + std::to_string(i + 1)}) {
        SCOPED_TRACE(change + " with " + rule + " at " + calls[i]);
        SetImage(base);
        fs::remove_all(state_);
        const int status = Host(change, &out, "FWPORT_FAULT=" + rule);
        EXPECT_EQ(Host("flash check", &out), Holds(before) || Holds(after) ? 0 : 1) << out;
        EXPECT_EQ(Host("flash recover", &out), 0) << out;
        EXPECT_TRUE(status == 0 ? Holds(after) : Holds(before) || Holds(after)) << out;
        EXPECT_EQ(Host("flash check", &out), 0) << out;
      }
    }
  }

  // The bytes `put` makes of the WAV, as the flash holds them.
  std::vector<uint8_t> PutResult(const std::string& put, size_t at) {
    const auto base = Image();
    std::string out;
    EXPECT_EQ(Host(put, &out), 0) << out;
    auto now = Stories();
    SetImage(base);
    fs::remove_all(state_);
    return at < now.size() ? now[at].data : std::vector<uint8_t>();
  }

  std::string state_;
};

TEST_F(HostSafety, PutReplacingAStoryInTheMiddle) {
  Blank(k8M);
  std::vector<std::pair<std::u16string, std::vector<uint8_t>>> files;
  for (uint32_t i = 0; i < 33; ++i) files.push_back({u"S" + std::u16string(1, u'A' + (i % 26)) + (i >= 26 ? u"x" : u""), Pattern(1000 + 300 * i, i)});
  Populate(files);
  const std::string put = "put 2 '" + Wav(1.0) + "' --title Fresh";
  const auto added = PutResult(put, 31);
  ASSERT_FALSE(added.empty());
  StepFaults(put, 31, added);
}

TEST_F(HostSafety, PutOnANearlyFullPlayerReusesTheReplacedStory) {
  Blank(k8M);
  std::vector<std::pair<std::u16string, std::vector<uint8_t>>> files;
  for (uint32_t i = 0; i < 30; ++i) files.push_back({u"E" + std::u16string(1, u'A' + (i % 26)) + (i >= 26 ? u"x" : u""), Pattern(4096, i)});
  files.push_back({u"Old", Pattern(3072, 40)});
  // The filler leaves two free clusters beside its last ones.
  files.push_back({u"Filler", Pattern((1984 - 31) * 4096 - 2048, 41)});
  Populate(files);
  const std::string put = "put 1 '" + Wav(1.2) + "' --title Fresh";
  const auto added = PutResult(put, 30);
  ASSERT_FALSE(added.empty());
  // More clusters than were free: the replaced story's must be reused.
  ASSERT_GT(added.size(), 3u * 1024);
  ASSERT_LT(added.size(), 6u * 1024);
  StepFaults(put, 30, added);
}

// Remove and move write only the table, over stories whose data stays.
TEST_F(HostSafety, RemoveAndMove) {
  for (const char* change : {"remove 2", "remove 3", "move 1 3", "move 2 6"}) {
    SCOPED_TRACE(change);
    Blank(k8M);
    std::vector<std::pair<std::u16string, std::vector<uint8_t>>> files;
    for (uint32_t i = 0; i < 33; ++i) files.push_back({u"S" + std::u16string(1, u'A' + (i % 26)) + (i >= 26 ? u"x" : u""), Pattern(1000 + 300 * i, i)});
    Populate(files);
    StepTableFaults(change);
  }
}

// A change over a table that is gone or torn would make the loss permanent.
TEST_F(HostSafety, TableEditsRefuseADamagedTable) {
  Blank(k8M);
  std::vector<std::pair<std::u16string, std::vector<uint8_t>>> files;
  for (uint32_t i = 0; i < 33; ++i) files.push_back({u"S" + std::u16string(1, u'A' + (i % 26)) + (i >= 26 ? u"x" : u""), Pattern(1000 + 300 * i, i)});
  Populate(files);
  const auto whole = Image();
  auto erased = whole;
  std::fill_n(erased.begin(), kSector, 0xFF);
  auto torn = whole;
  std::fill_n(torn.begin() + 1024, kSector - 1024, 0xFF);
  for (const auto* image : {&erased, &torn})
    for (const char* change : {"remove 2", "rename 1 Other", "move 1 3", "flash defrag"}) {
      SCOPED_TRACE(change);
      SetImage(*image);
      std::string out;
      EXPECT_EQ(Host(change, &out), 1) << out;
      EXPECT_NE(out.find("taledeck flash check"), std::string::npos) << out;
      EXPECT_TRUE(Image() == *image);
    }
}

TEST_F(HostSafety, Defragmentation) {
  Blank(k8M);
  Populate({{u"X", Pattern(1024, 9)}, {u"A", Pattern(5 * 1024, 1)}, {u"Y", Pattern(3000, 8)}, {u"B", Pattern(4 * 1024, 2)},
            {u"C", Pattern(3 * 1024, 3)}});
  {
    // Dropping X and Y leaves holes for the defragmentation to close.
    HVC208_FAT_HANDLE h = Open();
    FileInfo* head = nullptr;
    HVC208_FAT_GetFileInfo(h, &head);
    Nodes nodes;
    for (FileInfo* n = head; n; n = n->next)
      if (n->name[0] != u'X' && n->name[0] != u'Y') nodes.Add(n->name, n->size, n->file);
    ASSERT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), 0u);
    ASSERT_EQ(HVC208_FAT_Sync(h), 0u);
    HVC208_FAT_FreeFileInfo(h, head);
    HVC208_FAT_CloseFAT(h);
  }
  StepFaults("flash defrag", 99, {});
}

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
    ::dup2(null, 1);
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
  std::vector<uint8_t> added(bytes);
  bool landed = false;
  EXPECT_TRUE(Intact(before, 31, added, &landed));
  EXPECT_TRUE(landed);
  std::string out;
  EXPECT_EQ(Host("flash check --deep", &out), 0) << out;
  EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(HostSafety, BackupAndRestore) {
  Blank(k8M);
  Populate({{u"Bear", Pattern(5000, 1)}, {u"Fox", Pattern(9000, 2)}, {u"Owl", Pattern(2048, 3)}});
  const auto before = Stories();
  const auto base = Image();
  const std::string file = (dir_ / "player.backup").string();
  std::string out;
  ASSERT_EQ(Host("backup '" + file + "'", &out), 0) << out;
  EXPECT_NE(out.find("backed up 3 stories"), std::string::npos) << out;

  // Table and one story's data lost: a restore writes only those back.
  auto img = base;
  std::fill_n(img.begin(), kSector, 0xFF);
  std::fill_n(img.begin() + kDataStart, kSector, 0x00);
  SetImage(img);
  ASSERT_EQ(Host("restore --dry-run '" + file + "'", &out), 0) << out;
  EXPECT_NE(out.find("would write 2 sectors"), std::string::npos) << out;
  EXPECT_TRUE(Image() == img);
  ASSERT_EQ(Host("restore '" + file + "'", &out), 0) << out;
  EXPECT_NE(out.find("2 sectors written"), std::string::npos) << out;
  EXPECT_TRUE(Intact(before, 99, {}));
  EXPECT_EQ(Host("flash check --deep", &out), 0) << out;

  // Another player's table: refused unless forced.
  Blank(k8M);
  Populate({{u"Cat", Pattern(3000, 5)}});
  const auto other = Image();
  EXPECT_EQ(Host("restore '" + file + "'", &out), 1) << out;
  EXPECT_NE(out.find("of another player"), std::string::npos) << out;
  EXPECT_TRUE(Image() == other);
  EXPECT_EQ(Host("restore --force '" + file + "'", &out), 0) << out;
  EXPECT_TRUE(Intact(before, 99, {}));

  // A damaged backup is refused before anything is written.
  std::vector<uint8_t> damaged;
  {
    std::ifstream in(file, std::ios::binary);
    damaged.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  damaged[damaged.size() - 100] ^= 1;
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(damaged.data()),
                                                                static_cast<std::streamsize>(damaged.size()));
  SetImage(other);
  EXPECT_EQ(Host("restore --force '" + file + "'", &out), 1) << out;
  EXPECT_NE(out.find("damaged"), std::string::npos) << out;
  EXPECT_TRUE(Image() == other);
}

TEST_F(HostSafety, DeepCheckComparesWhatTheHostWrote) {
  Blank(k8M);
  const std::string story = (dir_ / "Tale.bin").string();
  std::ofstream(story, std::ios::binary) << std::string(5000, 'x');
  std::string out;
  ASSERT_EQ(Host("replace 1 '" + story + "'", &out), 0) << out;
  EXPECT_EQ(Host("flash check --deep", &out), 0) << out;
  EXPECT_NE(out.find("1 story compared"), std::string::npos) << out;
  auto img = Image();
  img[kDataStart + 4000] ^= 0x10;
  SetImage(img);
  EXPECT_EQ(Host("flash check", &out), 0) << out;
  EXPECT_EQ(Host("flash check --deep --json", &out), 1) << out;
  EXPECT_NE(out.find("'Tale': its data differs from what the host wrote"), std::string::npos) << out;
  // The record follows the story through a rename.
  ASSERT_EQ(Host("rename 1 Renamed", &out), 0) << out;
  EXPECT_EQ(Host("flash check --deep", &out), 1) << out;
  EXPECT_NE(out.find("'Renamed': its data differs from what the host wrote"), std::string::npos) << out;
}

}  // namespace
}  // namespace fattest
