// Mounting, reading and the pass-through exports.
#include <algorithm>

#include "fat_fixture.h"
#include "platform/system.h"

namespace fattest {
namespace {

class Mount : public FlashTest {};

TEST_F(Mount, NullAndStaleHandlesGiveThree) {
  Blank(k8M);
  FlashInfo info;
  FileInfo* head = nullptr;
  uint32_t a, b, c, len = 0;
  HVC208_FAT_HANDLE closed = Open();
  ASSERT_NE(closed, nullptr);
  ASSERT_EQ(HVC208_FAT_CloseFAT(closed), 0u);
  // Each export must give the same 3 for a null handle and for one that was valid until it was
  // closed. The null arguments passed along show that the handle is judged first, as no other
  // result comes back.
  for (HVC208_FAT_HANDLE h : {HVC208_FAT_HANDLE{nullptr}, closed}) {
    EXPECT_EQ(HVC208_FAT_CloseFAT(h), 3u);
    EXPECT_EQ(HVC208_FAT_GetFlashInfo(h, &info), 3u);
    EXPECT_EQ(HVC208_FAT_GetFileInfo(h, &head), 3u);
    EXPECT_EQ(HVC208_FAT_SetFileInfo(h, nullptr), 3u);
    EXPECT_EQ(HVC208_FAT_FreeFileInfo(h, nullptr), 3u);
    EXPECT_EQ(HVC208_FAT_ReadFileData(h, nullptr, nullptr, &len, nullptr), 3u);
    EXPECT_EQ(HVC208_FAT_WriteFileData(h, nullptr, nullptr, 0, nullptr), 3u);
    EXPECT_EQ(HVC208_FAT_Defragment(h, nullptr, 0), 3u);
    EXPECT_EQ(HVC208_FAT_Sync(h), 3u);
    EXPECT_EQ(HVC208_FAT_SetHardwareParameter(h, 1, 2, 3), 3u);
    EXPECT_EQ(HVC208_FAT_GetHardwareParameter(h, &a, &b, &c), 3u);
    EXPECT_EQ(HVC208_FAT_InitProgramStates(h), 3u);
  }
  // The flash is still blank, so neither the open and close nor any refused call wrote to it.
  auto img = Image();
  EXPECT_TRUE(std::all_of(img.begin(), img.end(), [](uint8_t x) { return x == 0xFF; }));
}

TEST_F(Mount, PassThroughBooleans) {
  Blank(k8M);
  char scratch[16];
  EXPECT_EQ(HVC208_FAT_CheckDevice(scratch), 1u);
  plat::SetEnv("FWPORT_BATTERY", "256");  // low byte 0, still "yes"
  EXPECT_EQ(HVC208_FAT_GetBatteryValue(0), 1);
  plat::SetEnv("FWPORT_BATTERY", "0");
  EXPECT_EQ(HVC208_FAT_GetBatteryValue(0), 0);
  EXPECT_EQ(HVC208_FAT_NoticeDeviceEOF(0), 1);
  EXPECT_EQ(HVC208_FAT_ExtendedCmd_0(0), 1);
  EXPECT_EQ(HVC208_FAT_ExtendedCmd_9(0), 1);
  Log(true);
  HVC208_FAT_ExtendedCmd_7(42);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"ext 7 42 1"});
  // With no image named there is no device, so the check and command 4 now give 0.
  plat::SetEnv("FWPORT_IMAGE", nullptr);
  EXPECT_EQ(HVC208_FAT_CheckDevice(scratch), 0u);
  EXPECT_EQ(HVC208_FAT_ExtendedCmd_4(0), 0);
}

// A volume that never mounted reports size 0, lists nothing, refuses new
// data and touches no flash.
TEST_F(Mount, UnmountedVolumes) {
  struct Case {
    const char* what;
    // Null keeps the chip identity that the player has after Blank.
    const char* jedec;
    const char* fault;
    uint32_t clusterSize;
  };
  const Case cases[] = {
      {"only row 0 matches", "00000000", "", 1024},
      {"unknown chip", "12345678", "", 1024},
      {"identification fails", nullptr, "cut:1", 1024},  // unplugged at once
      {"first read fails", nullptr, "read:1", 1024},
      {"clusters of 0 bytes", nullptr, "", 0},
      {"clusters larger than the sector", nullptr, "", 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Blank(k8M);
    if (c.jedec) plat::SetEnv("FWPORT_JEDEC", c.jedec);
    Fault(c.fault);
    // The cut takes effect at an erase, so this one triggers it before the mount starts. It runs
    // before the log is turned on, or its own erase line could trip the check at the end of the
    // loop.
    if (std::string(c.fault) == "cut:1") NORFW_SectorErase(0x800000, 0x800000, 0);  // unplugs the player
    Log(true);
    HVC208_FAT_HANDLE h = Open(c.clusterSize);
    // A failed mount still gives a handle. The failure shows only in what the later calls return.
    ASSERT_NE(h, nullptr);
    // Cleared right after the open, so the results below come from the volume's unmounted state
    // and not from a fault that is still active.
    Fault("");
    // Starts at nonzero values, so a size of 0 must have been stored by the call. The head pointer
    // below starts at 1 for the same reason.
    FlashInfo info{1, 1};
    EXPECT_EQ(HVC208_FAT_GetFlashInfo(h, &info), 0u);
    EXPECT_EQ(info.dataAreaSize, 0u);
    FileInfo* head = reinterpret_cast<FileInfo*>(1);
    EXPECT_EQ(HVC208_FAT_GetFileInfo(h, &head), 0u);
    EXPECT_EQ(head, nullptr);
    Nodes big, empty;
    big.Add(u"A", 1);
    empty.Add(u"E", 0);
    // One byte already needs a cluster and the volume has none, so the list is refused with 2 and
    // the node gets no file. An empty file needs no cluster and is accepted below.
    EXPECT_EQ(HVC208_FAT_SetFileInfo(h, big.Head()), 2u);
    EXPECT_EQ(big[0]->file, nullptr);
    EXPECT_EQ(HVC208_FAT_SetFileInfo(h, empty.Head()), 0u);
    uint8_t data[16] = {};
    // Even a write of 0 bytes to the accepted empty file fails, so accepting the list does not
    // make the volume writable.
    EXPECT_EQ(HVC208_FAT_WriteFileData(h, empty[0]->file, data, 0, nullptr), 1u);
    EXPECT_EQ(HVC208_FAT_Sync(h), 1u);
    EXPECT_EQ(HVC208_FAT_InitProgramStates(h), 1u);
    EXPECT_EQ(HVC208_FAT_Defragment(h, nullptr, 0), 1u);
    EXPECT_EQ(HVC208_FAT_CloseFAT(h), 0u);
    for (const std::string& line : LogLines()) {
      // Searching backwards from position 0 can match only at the start of the line, which makes
      // this a prefix test.
      EXPECT_EQ(line.rfind("write", 0), std::string::npos) << line;
      EXPECT_EQ(line.rfind("erase", 0), std::string::npos) << line;
    }
  }
}

TEST_F(Mount, BlankFlashAndCallOrder) {
  Blank(k16M);
  Log(true);
  HVC208_FAT_HANDLE h = Open(0xFFFF);
  // The full cost of mounting an empty player: identify, set the kind, reset, and read one
  // 512-byte sector.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"id C84018C8", "kind 1", "reset", "read 0x00000000 1"}));
  FlashInfo info{};
  EXPECT_EQ(HVC208_FAT_GetFlashInfo(h, &info), 0u);
  EXPECT_EQ(info.dataAreaSize, (16u << 20) - kDataStart);
  EXPECT_EQ(info.clusterSize, 1024u);  // 0xFFFF means 1024
  FileInfo* head = reinterpret_cast<FileInfo*>(1);
  EXPECT_EQ(HVC208_FAT_GetFileInfo(h, &head), 0u);
  EXPECT_EQ(head, nullptr);
  // All 16128 clusters are free, and not one more.
  Nodes all, more;
  // 16 MiB is 16384 clusters of 1024 bytes, and the 256 below kDataStart hold no files, which
  // leaves 16128. One byte more would need cluster 16129 and is refused with 2.
  all.Add(u"All", 16128 * 1024);
  more.Add(u"All", 16128 * 1024 + 1);
  EXPECT_EQ(HVC208_FAT_SetFileInfo(h, more.Head()), 2u);
  EXPECT_EQ(HVC208_FAT_SetFileInfo(h, all.Head()), 0u);
  // Drops the file just accepted, so the sync writes a table with no files in it.
  EXPECT_EQ(HVC208_FAT_SetFileInfo(h, nullptr), 0u);
  EXPECT_EQ(HVC208_FAT_Sync(h), 0u);
  HVC208_FAT_CloseFAT(h);
  // A table of no files is read with its first 512 bytes alone.
  Log(true);
  HVC208_FAT_CloseFAT(Open());
  EXPECT_EQ(LogLines().size(), 4u);
  // The table of no files: the header in one erase sector, then 0xFF.
  auto img = Image();
  const uint8_t header[32] = {0x2E, 0, 0x46, 0, 0x41, 0, 0x54, 0, 0, 0, 0x00, 0x04, 0x00, 0x00, 0x04, 0x00,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(std::equal(header, header + 32, img.begin()));
  // Covers the data area too: planning the large file and dropping it again wrote no file data.
  EXPECT_TRUE(std::all_of(img.begin() + 32, img.end(), [](uint8_t x) { return x == 0xFF; }));
}

TEST_F(Mount, FilesFromTheTable) {
  Blank(k8M);
  WriteRawTable({{u"Two", {5, 6}}, {u"Empty", {}}, {u"ABCDEFGHIJKLMN", {7}}});
  auto img = Image();
  // Fills cluster k with the byte k, so the data that a read delivers tells which cluster it came
  // from.
  for (uint32_t k = 5; k <= 7; ++k) std::fill_n(img.begin() + kDataStart + k * 1024, 1024, static_cast<uint8_t>(k));
  SetImage(img);
  HVC208_FAT_HANDLE h = Open();
  FileInfo* head = nullptr;
  ASSERT_EQ(HVC208_FAT_GetFileInfo(h, &head), 0u);
  std::vector<FileInfo*> n;
  for (FileInfo* p = head; p; p = p->next) n.push_back(p);
  ASSERT_EQ(n.size(), 3u);
  // The size follows from the chain, not from a stored byte count: two clusters of 1024 give 2048,
  // and an empty chain gives 0.
  EXPECT_EQ(n[0]->size, 2048u);
  EXPECT_EQ(n[1]->size, 0u);
  EXPECT_EQ(n[2]->size, 1024u);
  EXPECT_EQ(Name(n[2]->name), u"ABCDEFGHIJKLMN");
  // A name of 14 characters, the longest here, still ends with a zero.
  EXPECT_EQ(n[2]->name[14], 0);
  // 1500 of 2048 bytes: exactly 1500 delivered, nothing stored beyond.
  std::vector<uint8_t> buf(2048, 0xEE);
  uint32_t len = 1500;
  // The length goes in as the bytes wanted and comes back as the bytes delivered. 1500 bytes take
  // all of cluster 5 and the first 476 of cluster 6, so buf[1499] is the last one written and
  // buf[1500] keeps its filler.
  EXPECT_EQ(HVC208_FAT_ReadFileData(h, n[0]->file, buf.data(), &len, nullptr), 0u);
  EXPECT_EQ(len, 1500u);
  EXPECT_EQ(buf[0], 5);
  EXPECT_EQ(buf[1023], 5);
  EXPECT_EQ(buf[1024], 6);
  EXPECT_EQ(buf[1499], 6);
  EXPECT_EQ(buf[1500], 0xEE);
  // The empty chain does not shift the next one.
  len = 1024;
  EXPECT_EQ(HVC208_FAT_ReadFileData(h, n[2]->file, buf.data(), &len, nullptr), 0u);
  EXPECT_EQ(buf[0], 7);
  len = 10;
  // Asking an empty file for 10 bytes is no error: the call succeeds and sets the length to 0.
  EXPECT_EQ(HVC208_FAT_ReadFileData(h, n[1]->file, buf.data(), &len, nullptr), 0u);
  EXPECT_EQ(len, 0u);
  HVC208_FAT_FreeFileInfo(h, head);
  HVC208_FAT_CloseFAT(h);
}

// The progress callback gets only two numbers and no context pointer, so its calls are collected
// in a global. A test must clear it before the read it wants to look at.
std::vector<std::pair<uint32_t, uint32_t>> g_progress;
void TD_CALL Record(uint32_t done, uint32_t total) { g_progress.emplace_back(done, total); }

TEST_F(Mount, ReadsBySectorWithProgress) {
  Blank(kSmall);
  Populate({{u"Nine", Pattern(9 * 1024, 3)}});
  HVC208_FAT_HANDLE h = Open();
  FileInfo* head = nullptr;
  HVC208_FAT_GetFileInfo(h, &head);
  Log(true);
  g_progress.clear();
  std::vector<uint8_t> buf(9 * 1024);
  uint32_t len = 9 * 1024;
  ASSERT_EQ(HVC208_FAT_ReadFileData(h, head->file, buf.data(), &len, Record), 0u);
  // The pattern shows that the three sector reads are put together in the right order.
  EXPECT_EQ(buf, Pattern(9 * 1024, 3));
  // Positions 0, 4 and 8; one read per sector.
  EXPECT_EQ(g_progress, (std::vector<std::pair<uint32_t, uint32_t>>{{1024, 9216}, {5120, 9216}, {9216, 9216}}));
  // A 4096-byte sector holds four clusters, so nine clusters need three reads of 8 x 512 bytes.
  // The last one reads its whole sector for a single cluster. Progress counts the first cluster of
  // each sector as done: (0+1), (4+1) and (8+1) times 1024.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"read 0x00040000 8", "read 0x00041000 8", "read 0x00042000 8"}));
  Fault("read:2");
  // The fault hits the second of the three reads. The call gives 1 and leaves the length as it was
  // asked for.
  EXPECT_EQ(HVC208_FAT_ReadFileData(h, head->file, buf.data(), &len, nullptr), 1u);
  EXPECT_EQ(len, 9u * 1024);
  HVC208_FAT_FreeFileInfo(h, head);
  HVC208_FAT_CloseFAT(h);
}

TEST_F(Mount, HardwareParameters) {
  Blank(k8M);
  HVC208_FAT_HANDLE h = Open();
  uint32_t a = 0, b = 0, c = 0;
  // Set only keeps the values in the handle. They reach the flash with the next sync, while Get
  // reads the flash.
  EXPECT_EQ(HVC208_FAT_SetHardwareParameter(h, 0x12345, 2, 3), 0u);
  // Not yet written: the flash's values come back (a blank flash's 0xFFFF).
  EXPECT_EQ(HVC208_FAT_GetHardwareParameter(h, &a, &b, &c), 0u);
  EXPECT_EQ(a, 0xFFFFu);
  EXPECT_EQ(c, 0xFFFFu);
  HVC208_FAT_SetHardwareParameter(h, 0x12345, 2, 3);
  EXPECT_EQ(HVC208_FAT_Sync(h), 0u);
  EXPECT_EQ(HVC208_FAT_GetHardwareParameter(h, &a, &b, &c), 0u);
  // The parameters are 16 bits wide on the flash, so 0x12345 comes back as 0x2345.
  EXPECT_EQ(a, 0x2345u);
  EXPECT_EQ(b, 2u);
  EXPECT_EQ(c, 3u);
  Fault("read:1");
  // A marker value: a failed read must leave the caller's variables untouched.
  a = 9;
  EXPECT_EQ(HVC208_FAT_GetHardwareParameter(h, &a, &b, &c), 1u);
  EXPECT_EQ(a, 9u);
  Fault("");
  HVC208_FAT_CloseFAT(h);
  auto t = Table();
  EXPECT_EQ(t.hardware[0], 0x2345);
  EXPECT_EQ(t.preserved, 0xFFFF);
}

// A table is outside input: damaged chains are listed but cannot be read,
// and their clusters are never given to a new file.
TEST_F(Mount, DamagedChains) {
  Blank(kSmall);
  // 100 is past the 64 clusters; cluster 2 is claimed twice.
  WriteRawTable({{u"Far", {1, 100}}, {u"First", {2, 3}}, {u"Second", {4, 2}}, {u"Good", {5}}});
  HVC208_FAT_HANDLE h = Open();
  FileInfo* head = nullptr;
  ASSERT_EQ(HVC208_FAT_GetFileInfo(h, &head), 0u);
  std::vector<FileInfo*> n;
  for (FileInfo* p = head; p; p = p->next) n.push_back(p);
  ASSERT_EQ(n.size(), 4u);
  std::vector<uint8_t> buf(2048);
  std::vector<uint32_t> results;
  for (FileInfo* f : n) {
    uint32_t len = f->size;
    results.push_back(HVC208_FAT_ReadFileData(h, f->file, buf.data(), &len, nullptr));
  }
  // Far fails on cluster 100. First comes earlier in the table than Second, so it owns cluster 2
  // and can be read, while Second fails. Good shares nothing and is not affected by its
  // neighbours.
  EXPECT_EQ(results, (std::vector<uint32_t>{1, 0, 1, 0}));
  EXPECT_EQ(HVC208_FAT_Defragment(h, nullptr, 0), 1u);  // cannot hold every file
  // Drop "First" (the owner of 2); new files still avoid 1..5.
  Nodes nodes;
  nodes.Add(n[0]->name, n[0]->size, n[0]->file);
  nodes.Add(n[2]->name, n[2]->size, n[2]->file);
  nodes.Add(n[3]->name, n[3]->size, n[3]->file);
  nodes.Add(u"New", 8 * 1024);
  ASSERT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), 0u);
  // A damaged chain refuses writes as well as reads, as writing Second would change cluster 2,
  // which another file claimed.
  EXPECT_EQ(HVC208_FAT_WriteFileData(h, n[2]->file, buf.data(), 2048, nullptr), 1u);
  ASSERT_EQ(HVC208_FAT_Sync(h), 0u);
  HVC208_FAT_FreeFileInfo(h, head);
  HVC208_FAT_CloseFAT(h);
  auto t = Table();
  ASSERT_EQ(t.chains.size(), 4u);
  // The sync stores damaged chains just as they were found, neither shortened nor repaired.
  EXPECT_EQ(t.chains[0], (std::vector<uint16_t>{1, 100}));
  EXPECT_EQ(t.chains[1], (std::vector<uint16_t>{4, 2}));
  // New gets eight clusters in one run from 8. The sectors of clusters 0 to 3 and 4 to 7 both hold
  // claimed clusters, so it starts at the first sector with none and fills two whole ones.
  EXPECT_EQ(t.chains[3], (std::vector<uint16_t>{8, 9, 10, 11, 12, 13, 14, 15}));
}

// Tables whose directory cannot be trusted, and failed reads of the
// directory or chains: nothing is listed, and nothing may overwrite the
// table that is on the flash.
TEST_F(Mount, UnreadableTablesAreNeverOverwritten) {
  struct Case {
    const char* what;
    // For the count and the offset, -1 leaves the table's own correct value in place.
    int count;
    int64_t offset;
    const char* fault;
    uint32_t shiftSecond = 0;  // added to entry 1's chain offset, as a torn table write leaves it
  };
  const Case cases[] = {
      {"later chain not where its entry says", -1, -1, "", 4},
      {"file count past the chain area", 0xFFFF, -1, ""},
      {"chain offset inside the directory", -1, 40, ""},
      {"chain offset past the chain limit", -1, 0xFFFF, ""},
      {"directory read fails", -1, -1, "read:2"},
      {"chain read fails", -1, -1, "read:3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Blank(kSmall);
    WriteRawTable({{u"Story", {0, 1}}, {u"Other", {4}}}, c.count, c.offset);
    if (c.shiftSecond) {
      auto img = Image();
      // The header and each directory entry take 32 bytes, so entry 1 starts at 32 + 32 = 64 with
      // the low byte of its chain offset.
      img[64] = static_cast<uint8_t>(img[64] + c.shiftSecond);
      SetImage(img);
    }
    // Taken after the damage, as this damaged table is what must survive.
    const auto before = Image();
    Fault(c.fault);
    Log(true);
    HVC208_FAT_HANDLE h = Open();
    // The flash can be read again from here on, yet the calls below must still fail: a handle
    // whose table could not be read at mount stays unusable.
    Fault("");
    FileInfo* head = reinterpret_cast<FileInfo*>(1);
    // Gives 1, unlike a volume that never mounted, so a caller can tell an unreadable table from
    // an empty player.
    EXPECT_EQ(HVC208_FAT_GetFileInfo(h, &head), 1u);
    EXPECT_EQ(head, nullptr);
    Nodes nodes;
    nodes.Add(u"New", 1024);
    EXPECT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), 1u);
    EXPECT_EQ(nodes[0]->file, nullptr);
    // The empty list is refused too, as a sync after it would replace the table with one of no
    // files.
    EXPECT_EQ(HVC208_FAT_SetFileInfo(h, nullptr), 1u);
    EXPECT_EQ(HVC208_FAT_Sync(h), 1u);
    EXPECT_EQ(HVC208_FAT_InitProgramStates(h), 1u);
    EXPECT_EQ(HVC208_FAT_Defragment(h, nullptr, 0), 1u);
    EXPECT_EQ(HVC208_FAT_CloseFAT(h), 0u);
    EXPECT_TRUE(Image() == before);
    for (const std::string& line : LogLines()) EXPECT_EQ(line.find("write"), std::string::npos) << line;
  }
}

TEST_F(Mount, ChainWithoutTerminator) {
  Blank(k8M);
  WriteRawTable({{u"A", {1}}, {u"B", {2}}});
  auto img = Image();
  // Chains from 96 up past what the mount reads, never 0xFFFF.
  for (size_t at = 96; at < 0x10400; at += 2) plat::StoreLe16(&img[at], static_cast<uint16_t>((at / 2) % 60));
  SetImage(img);
  HVC208_FAT_HANDLE h = Open();
  FileInfo* head = nullptr;
  // The files are still listed, but neither can be read.
  ASSERT_EQ(HVC208_FAT_GetFileInfo(h, &head), 0u);
  ASSERT_NE(head, nullptr);
  ASSERT_NE(head->next, nullptr);
  std::vector<uint8_t> buf(head->size);
  uint32_t len = head->size;
  EXPECT_EQ(HVC208_FAT_ReadFileData(h, head->file, buf.data(), &len, nullptr), 1u);
  // Even a read of 0 bytes gives 1 here, whereas a sound empty file gives 0. The chain is judged
  // before the length.
  len = 0;
  EXPECT_EQ(HVC208_FAT_ReadFileData(h, head->next->file, buf.data(), &len, nullptr), 1u);
  HVC208_FAT_FreeFileInfo(h, head);
  HVC208_FAT_CloseFAT(h);
}

}  // namespace
}  // namespace fattest
