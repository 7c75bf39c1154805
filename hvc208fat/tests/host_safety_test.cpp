// The host's safety net: a failure, a power cut and a torn call at every
// mutating flash call of a put and of a defragmentation; afterwards the
// check is honest and recovery brings every story back. Also backups and
// the deep check.
#include "host_safety_fixture.h"

namespace fattest {
namespace {

TEST_F(HostSafety, PutReplacingAStoryInTheMiddle) {
  Blank(k8M);
  std::vector<std::pair<std::u16string, std::vector<uint8_t>>> files;
  for (uint32_t i = 0; i < 33; ++i) files.push_back({u"S" + std::u16string(1, u'A' + (i % 26)) + (i >= 26 ? u"x" : u""), Pattern(1000 + 300 * i, i)});
  Populate(files);
  const Args put{"put", "2", Wav(1.0), "--title", "Fresh"};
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
  const Args put{"put", "1", Wav(1.2), "--title", "Fresh"};
  const auto added = PutResult(put, 30);
  ASSERT_FALSE(added.empty());
  // More clusters than were free: the replaced story's must be reused.
  ASSERT_GT(added.size(), 3u * 1024);
  ASSERT_LT(added.size(), 6u * 1024);
  StepFaults(put, 30, added);
}

// Remove and move write only the table, over stories whose data stays.
TEST_F(HostSafety, RemoveAndMove) {
  for (const Args& change : {Args{"remove", "2"}, Args{"remove", "3"}, Args{"move", "1", "3"}, Args{"move", "2", "6"}}) {
    SCOPED_TRACE(Join(change));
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
    for (const Args& change : {Args{"remove", "2"}, Args{"rename", "1", "Other"}, Args{"move", "1", "3"}, Args{"flash", "defrag"}}) {
      SCOPED_TRACE(Join(change));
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
  StepFaults({"flash", "defrag"}, 99, {});
}

TEST_F(HostSafety, BackupAndRestore) {
  Blank(k8M);
  Populate({{u"Bear", Pattern(5000, 1)}, {u"Fox", Pattern(9000, 2)}, {u"Owl", Pattern(2048, 3)}});
  const auto before = Stories();
  const auto base = Image();
  const std::string file = (dir_ / "player.backup").string();
  std::string out;
  ASSERT_EQ(Host({"backup", file}, &out), 0) << out;
  EXPECT_NE(out.find("backed up 3 stories"), std::string::npos) << out;

  // Table and one story's data lost: a restore writes only those back.
  auto img = base;
  std::fill_n(img.begin(), kSector, 0xFF);
  std::fill_n(img.begin() + kDataStart, kSector, 0x00);
  SetImage(img);
  ASSERT_EQ(Host({"restore", "--dry-run", file}, &out), 0) << out;
  EXPECT_NE(out.find("would write 2 sectors"), std::string::npos) << out;
  EXPECT_TRUE(Image() == img);
  ASSERT_EQ(Host({"restore", file}, &out), 0) << out;
  EXPECT_NE(out.find("2 sectors written"), std::string::npos) << out;
  EXPECT_TRUE(Intact(before, 99, {}));
  EXPECT_EQ(Host({"flash", "check", "--deep"}, &out), 0) << out;

  // Another player's table: refused unless forced.
  Blank(k8M);
  Populate({{u"Cat", Pattern(3000, 5)}});
  const auto other = Image();
  EXPECT_EQ(Host({"restore", file}, &out), 1) << out;
  EXPECT_NE(out.find("of another player"), std::string::npos) << out;
  EXPECT_TRUE(Image() == other);
  EXPECT_EQ(Host({"restore", "--force", file}, &out), 0) << out;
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
  EXPECT_EQ(Host({"restore", "--force", file}, &out), 1) << out;
  EXPECT_NE(out.find("damaged"), std::string::npos) << out;
  EXPECT_TRUE(Image() == other);
}

TEST_F(HostSafety, DeepCheckComparesWhatTheHostWrote) {
  Blank(k8M);
  const std::string story = (dir_ / "Tale.bin").string();
  std::ofstream(story, std::ios::binary) << std::string(5000, 'x');
  std::string out;
  ASSERT_EQ(Host({"replace", "1", story}, &out), 0) << out;
  EXPECT_EQ(Host({"flash", "check", "--deep"}, &out), 0) << out;
  EXPECT_NE(out.find("1 story compared"), std::string::npos) << out;
  auto img = Image();
  img[kDataStart + 4000] ^= 0x10;
  SetImage(img);
  EXPECT_EQ(Host({"flash", "check"}, &out), 0) << out;
  EXPECT_EQ(Host({"flash", "check", "--deep", "--json"}, &out), 1) << out;
  EXPECT_NE(out.find("'Tale': its data differs from what the host wrote"), std::string::npos) << out;
  // The record follows the story through a rename.
  ASSERT_EQ(Host({"rename", "1", "Renamed"}, &out), 0) << out;
  EXPECT_EQ(Host({"flash", "check", "--deep"}, &out), 1) << out;
  EXPECT_NE(out.find("'Renamed': its data differs from what the host wrote"), std::string::npos) << out;
}

}  // namespace
}  // namespace fattest
