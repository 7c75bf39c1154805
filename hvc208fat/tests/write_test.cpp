// Writing file data, the table write-back and the program-state word.
#include "fat_fixture.h"

namespace fattest {
namespace {

class Write : public FlashTest {};

// The progress callback has no context argument, so its calls are collected in a global; a test
// clears it before the write it measures.
std::vector<std::pair<uint32_t, uint32_t>> g_progress;
void TD_CALL Record(uint32_t done, uint32_t total) { g_progress.emplace_back(done, total); }

// The buffer holds 3000 bytes but the file was declared with 1500, and the declared size decides
// what is copied and what the callback reports. The 1500 bytes take clusters 0 and 1 of a
// four-cluster sector.
TEST_F(Write, OnlyTheFileSizeIsWrittenAndTheRestStaysErased) {
  Blank(kSmall);
  HVC208_FAT_HANDLE h = Open();
  Nodes nodes;
  nodes.Add(u"A", 1500);
  ASSERT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), 0u);
  auto data = Pattern(3000, 4);
  g_progress.clear();
  Log(true);
  ASSERT_EQ(HVC208_FAT_WriteFileData(h, nodes[0]->file, data.data(), 3000, Record), 0u);
  // A free sector is written without being read first.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"erase 0x00040000 0x00040fff 0", "write 0x00040000 8"}));
  EXPECT_EQ(g_progress, (std::vector<std::pair<uint32_t, uint32_t>>{{1500, 1500}}));
  HVC208_FAT_CloseFAT(h);  // pending: the close writes the table
  auto img = Image();
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1500, img.begin() + kDataStart));
  EXPECT_TRUE(std::all_of(img.begin() + kDataStart + 1500, img.begin() + kDataStart + 4096, [](uint8_t c) { return c == 0xFF; }));
  EXPECT_EQ(Table().chains, (std::vector<std::vector<uint16_t>>{{0, 1}}));
}

// 62 KiB fill 15 sectors of four clusters and half of the next, so B's two clusters land beside
// A's last two, at 0x40000 + 15 * 0x1000 = 0x4f000. Erasing that sector would destroy A's tail
// unless it is read and merged first.
TEST_F(Write, SharedSectorIsReadBackFirst) {
  Blank(kSmall);
  auto a = Pattern(62 * 1024, 1), b = Pattern(2048, 2);
  Populate({{u"A", a}});  // ends with clusters 60 and 61 of sector 15
  HVC208_FAT_HANDLE h = Open();
  FileInfo* head = nullptr;
  HVC208_FAT_GetFileInfo(h, &head);
  Nodes nodes;
  // Passing the existing file handle marks A as kept, so its data stays in place; B has none and
  // is a new file.
  nodes.Add(u"A", head->size, head->file);
  nodes.Add(u"B", 2048);
  ASSERT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), 0u);
  Log(true);
  ASSERT_EQ(HVC208_FAT_WriteFileData(h, nodes[1]->file, b.data(), 2048, nullptr), 0u);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"read 0x0004f000 8", "erase 0x0004f000 0x0004ffff 0",
                                                  "write 0x0004f000 8"}));
  ASSERT_EQ(HVC208_FAT_Sync(h), 0u);
  HVC208_FAT_FreeFileInfo(h, head);
  HVC208_FAT_CloseFAT(h);
  auto files = ReadAll();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].data, a);
  EXPECT_EQ(files[1].data, b);
}

// The table write is tried once more after a failed program step; after
// any failure the close writes it again.
TEST_F(Write, SyncFailures) {
  // Each case gives the fault to inject, the expected result of the sync and the flash operations
  // the sync may issue. A failed erase is not retried, unlike a failed program step.
  struct Case {
    const char* fault;
    uint32_t sync;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"write:2", 0,
       {"erase 0x00000000 0x00000fff 0", "write 0x00000000 8 FAIL", "erase 0x00000000 0x00000fff 0",
        "write 0x00000000 8"}},
      {"write:2,write:3", 1,
       {"erase 0x00000000 0x00000fff 0", "write 0x00000000 8 FAIL", "erase 0x00000000 0x00000fff 0",
        "write 0x00000000 8 FAIL"}},
      {"erase:2", 1, {"erase 0x00000000 0x00000fff 0 FAIL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Blank(kSmall);
    auto data = Pattern(4096, 9);
    HVC208_FAT_HANDLE h = Open();
    Nodes nodes;
    nodes.Add(u"A", 4096);
    ASSERT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), 0u);
    // Operations are counted from here, so the data sector takes erase 1 and write 1, the table's
    // first attempt is number 2 and its retry is write 3.
    Fault(c.fault);
    ASSERT_EQ(HVC208_FAT_WriteFileData(h, nodes[0]->file, data.data(), 4096, nullptr), 0u);
    // The log starts after the data write so that it holds the table operations alone.
    Log(true);
    EXPECT_EQ(HVC208_FAT_Sync(h), c.sync);
    EXPECT_EQ(LogLines(), c.log);
    // The faults are still armed here, but their numbers are used up: the close makes write 4 in
    // the second case and erase 3 in the third, so the table reaches the flash.
    HVC208_FAT_CloseFAT(h);
    Fault("");
    auto files = ReadAll();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].data, data);
  }
}

TEST_F(Write, DataFailuresAreReported) {
  struct Case {
    const char* fault;
    bool shared;  // the file's sector already holds another file
    size_t callbacks;  // a failed erase or write still ends its sector's step
  };
  const Case cases[] = {{"erase:1", false, 1}, {"write:1", false, 1}, {"read:1", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Blank(kSmall);
    HVC208_FAT_HANDLE h = Open();
    Nodes nodes;
    // Big ends halfway through a sector and A gets the other half, which forces the read that the
    // third case makes fail.
    if (c.shared) nodes.Add(u"Big", 62 * 1024);
    nodes.Add(u"A", 2048);
    ASSERT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), 0u);
    auto data = Pattern(62 * 1024, 1);
    if (c.shared) {
      ASSERT_EQ(HVC208_FAT_WriteFileData(h, nodes[0]->file, data.data(), 62 * 1024, nullptr), 0u);
    }
    // The snapshot and the fault come after Big is written; otherwise Big's own operations would
    // use up the fault count.
    auto before = Image();
    Fault(c.fault);
    g_progress.clear();
    EXPECT_EQ(HVC208_FAT_WriteFileData(h, nodes[c.shared ? 1 : 0]->file, data.data(), 2048, Record), 1u);
    Fault("");
    EXPECT_EQ(g_progress.size(), c.callbacks);
    if (c.shared) {
      EXPECT_TRUE(Image() == before);  // nothing erased after the failed read
    }
    HVC208_FAT_CloseFAT(h);
  }
}

// Setting the state word to 0 only clears bits, which flash can do without an erase. That shortcut
// holds while the table on the flash is current; with a pending change the whole table has to be
// written.
TEST_F(Write, ProgramStateWord) {
  Blank(kSmall);
  Populate({{u"A", Pattern(1024, 1)}});
  auto before = Image();
  HVC208_FAT_HANDLE h = Open();
  Log(true);
  ASSERT_EQ(HVC208_FAT_InitProgramStates(h), 0u);
  auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "write 0x00000000 8");  // programmed in place, no erase
  auto after = Image();
  // Patching the two state bytes into the old image lets one comparison show that no other byte
  // changed.
  before[30] = before[31] = 0;
  EXPECT_TRUE(after == before);

  // A change not yet on the flash: the table is rewritten with the word 0.
  Nodes nodes;
  FileInfo* head = nullptr;
  HVC208_FAT_GetFileInfo(h, &head);
  nodes.Add(u"A", 1024, head->file);
  nodes.Add(u"B", 1024);
  ASSERT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), 0u);
  ASSERT_EQ(HVC208_FAT_InitProgramStates(h), 0u);
  HVC208_FAT_FreeFileInfo(h, head);
  Log(true);
  HVC208_FAT_CloseFAT(h);
  EXPECT_TRUE(LogLines().empty());  // nothing pending any more
  auto t = Table();
  EXPECT_EQ(t.programState, 0);
  EXPECT_EQ(t.names, (std::vector<std::u16string>{u"A", u"B"}));
  // B starts at cluster 4, in a sector of its own, and not at cluster 1 next to A.
  EXPECT_EQ(t.chains, (std::vector<std::vector<uint16_t>>{{0}, {4}}));
}

}  // namespace
}  // namespace fattest
