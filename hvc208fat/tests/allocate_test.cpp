// Giving new files their clusters, and the limits of a new file set.
#include "fat_fixture.h"

namespace fattest {
namespace {

class Allocate : public FlashTest {
 protected:
  // New files of the given byte sizes in one SetFileInfo on the small
  // chip; the chains as the table then holds them.
  std::vector<std::vector<uint16_t>> Chains(const std::vector<uint32_t>& sizes) {
    // Blanking here lets one test run several cases, each starting from an empty table.
    Blank(kSmall);
    HVC208_FAT_HANDLE h = Open();
    Nodes nodes;
    for (size_t i = 0; i < sizes.size(); ++i) nodes.Add(std::u16string(1, static_cast<char16_t>(u'A' + i)), sizes[i]);
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be used
    // in a function that returns the chains.
    EXPECT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), 0u);
    EXPECT_EQ(HVC208_FAT_Sync(h), 0u);
    HVC208_FAT_CloseFAT(h);
    return Table().chains;
  }
};

// Both ends are included: Range(0, 8) gives the nine clusters of a 9 KiB file. `to` must be below
// 0xFFFF, or the 16-bit counter wraps and the loop does not end.
std::vector<uint16_t> Range(uint16_t from, uint16_t to) {
  std::vector<uint16_t> v;
  for (uint16_t k = from; k <= to; ++k) v.push_back(k);
  return v;
}

// The small chip has 64 clusters of 1 KiB, four to an erase sector. A new file starts in a sector
// of its own while one is free: nine clusters fill 0 to 8 and touch sector 2, so the next file
// starts at 12, not 9.
TEST_F(Allocate, WholeFreeSectorsFirst) {
  using C = std::vector<std::vector<uint16_t>>;
  struct Case {
    const char* what;
    std::vector<uint32_t> sizes;
    C chains;
  };
  const Case cases[] = {
      {"9 + 2 clusters", {9 * 1024, 2 * 1024}, {Range(0, 8), {12, 13}}},
      {"2 + 1 clusters", {2048, 1024}, {{0, 1}, {4}}},
      {"size 0 takes no clusters (but its sector)", {0, 1024}, {{}, {4}}},
      {"partial last cluster", {1500}, {{0, 1}}},
      {"exactly W free sectors", {56 * 1024, 8 * 1024}, {Range(0, 55), Range(56, 63)}},
      {"W at least the free sectors", {50 * 1024, 13 * 1024}, {Range(0, 49), [] {
                                                                   // The first file leaves three whole sectors, 52 to
                                                                   // 63, and the loose clusters 50 and 51. Thirteen
                                                                   // clusters need more than those three sectors, so
                                                                   // the chain takes all twelve clusters there and then
                                                                   // goes back to 50. Chains need not ascend.
                                                                   auto v = Range(52, 63);
                                                                   v.push_back(50);
                                                                   return v;
                                                                 }()}},
      {"no free sector left", {62 * 1024, 2048}, {Range(0, 61), {62, 63}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Chains(c.sizes), c.chains);
  }
}

TEST_F(Allocate, ExactTableBytes) {
  Chains({2048, 1024});
  auto img = Image();
  std::vector<uint8_t> expect(4096, 0xFF);
  // After the signature come the file count 2, the cluster size 0x0400 and the data start
  // 0x00040000, low byte first. The parameters and the program state stay 0xFF because nothing set
  // them.
  const uint8_t head[32] = {0x2E, 0, 0x46, 0, 0x41, 0, 0x54, 0, 2, 0, 0x00, 0x04, 0x00, 0x00, 0x04, 0x00,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::copy(head, head + 32, expect.begin());
  // The two entries are zeroed because names are padded with zeros to 14 units, unlike the 0xFF
  // used elsewhere in the image.
  std::fill(expect.begin() + 32, expect.begin() + 96, 0);
  expect[32] = 0x60;  // chain of A at 96
  expect[36] = 'A';
  expect[64] = 0x66;  // chain of B at 102
  expect[68] = 'B';
  // A holds clusters 0 and 1, B holds 4, and each chain ends in 0xFFFF. The image thus ends at 96
  // + 10 = 106, and the rest of the sector is padding.
  const uint8_t chains[] = {0, 0, 1, 0, 0xFF, 0xFF, 4, 0, 0xFF, 0xFF};
  std::copy(std::begin(chains), std::end(chains), expect.begin() + 96);
  EXPECT_TRUE(std::equal(expect.begin(), expect.end(), img.begin()));
  EXPECT_EQ(img[4096], 0xFF);
}

TEST_F(Allocate, NodesGetTheirRecordsInListOrder) {
  Blank(kSmall);
  Populate({{u"Old1", Pattern(1024, 1)}, {u"Old2", Pattern(1024, 2)}});
  HVC208_FAT_HANDLE h = Open();
  FileInfo* head = nullptr;
  HVC208_FAT_GetFileInfo(h, &head);
  // The record pointers outlast the list they were read from, since they belong to the handle;
  // they are still compared after that list is replaced.
  void* old1 = head->file;
  void* old2 = head->next->file;
  Nodes nodes;
  nodes.Add(u"New1", 10);
  nodes.Add(u"Old2", 1024, old2);
  nodes.Add(u"New2", 0);
  nodes.Add(u"Renamed", 1024, old1);
  ASSERT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), 0u);
  EXPECT_NE(nodes[0]->file, nullptr);
  EXPECT_NE(nodes[2]->file, nullptr);
  EXPECT_NE(nodes[0]->file, nodes[2]->file);
  EXPECT_EQ(nodes[1]->file, old2);
  EXPECT_EQ(nodes[3]->file, old1);
  HVC208_FAT_FreeFileInfo(h, head);
  HVC208_FAT_GetFileInfo(h, &head);
  std::vector<std::u16string> names;
  for (FileInfo* n = head; n; n = n->next) names.push_back(Name(n->name));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"New1", u"Old2", u"New2", u"Renamed"}));
  HVC208_FAT_FreeFileInfo(h, head);
  ASSERT_EQ(HVC208_FAT_Sync(h), 0u);
  HVC208_FAT_CloseFAT(h);
  auto t = Table();
  // The old files keep clusters 0 and 4 although their positions and one name changed. New1 needs
  // one cluster for its 10 bytes and gets the first free sector, which starts at 8.
  EXPECT_EQ(t.chains, (std::vector<std::vector<uint16_t>>{{8}, {4}, {}, {0}}));
  auto files = ReadAll();
  EXPECT_EQ(files[3].data, Pattern(1024, 1));
}

TEST_F(Allocate, SameSetChangesNothing) {
  Blank(kSmall);
  Populate({{u"A", Pattern(3000, 1)}});
  const auto before = Image();
  HVC208_FAT_HANDLE h = Open();
  FileInfo* head = nullptr;
  HVC208_FAT_GetFileInfo(h, &head);
  // Logging starts after the mount and the listing, so an entry could only come from setting the
  // same files again or from the close.
  Log(true);
  EXPECT_EQ(HVC208_FAT_SetFileInfo(h, head), 0u);
  HVC208_FAT_FreeFileInfo(h, head);
  HVC208_FAT_CloseFAT(h);  // nothing pending: no table write
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(Image() == before);
}

TEST_F(Allocate, NoSpaceLeavesEverythingAsItWas) {
  Blank(kSmall);
  Populate({{u"A", Pattern(60 * 1024, 1)}});
  HVC208_FAT_HANDLE h = Open();
  FileInfo* head = nullptr;
  HVC208_FAT_GetFileInfo(h, &head);
  Nodes nodes;
  nodes.Add(u"A", head->size, head->file);
  nodes.Add(u"B", 3 * 1024);
  nodes.Add(u"C", 2 * 1024);  // 5 > the 4 free clusters
  EXPECT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), 2u);
  // B alone would fit in the four free clusters. Its null record shows that the set is accepted or
  // refused as a whole, with no file served before the refusal.
  EXPECT_EQ(nodes[1]->file, nullptr);
  EXPECT_EQ(nodes[2]->file, nullptr);
  // Dropping A makes room: the first refusal changed nothing.
  Nodes fits;
  fits.Add(u"B", 3 * 1024);
  fits.Add(u"C", 2 * 1024);
  EXPECT_EQ(HVC208_FAT_SetFileInfo(h, fits.Head()), 0u);
  EXPECT_EQ(HVC208_FAT_Sync(h), 0u);
  HVC208_FAT_FreeFileInfo(h, head);
  HVC208_FAT_CloseFAT(h);
  // The one sector that A never used goes first; A's freed sectors after it.
  EXPECT_EQ(Table().chains, (std::vector<std::vector<uint16_t>>{{60, 61, 62}, {0, 1}}));
}

TEST_F(Allocate, ListsThatAreNotThisTablesFiles) {
  Blank(kSmall);
  Populate({{u"A", Pattern(1024, 1)}});
  HVC208_FAT_HANDLE h = Open();
  FileInfo* head = nullptr;
  HVC208_FAT_GetFileInfo(h, &head);
  // The address of a local variable stands for a record this table never handed out. SetFileInfo
  // answers 2 for it, while reading and writing answer 1.
  int foreign = 0;
  Nodes twice, stranger;
  twice.Add(u"A", 1024, head->file);
  twice.Add(u"A", 1024, head->file);
  stranger.Add(u"X", 1024, &foreign);
  EXPECT_EQ(HVC208_FAT_SetFileInfo(h, twice.Head()), 2u);
  EXPECT_EQ(HVC208_FAT_SetFileInfo(h, stranger.Head()), 2u);
  uint32_t len = 4;
  EXPECT_EQ(HVC208_FAT_ReadFileData(h, &foreign, &foreign, &len, nullptr), 1u);
  EXPECT_EQ(HVC208_FAT_WriteFileData(h, &foreign, &foreign, 4, nullptr), 1u);
  HVC208_FAT_FreeFileInfo(h, head);
  HVC208_FAT_CloseFAT(h);
  EXPECT_EQ(ReadAll().size(), 1u);
}

// A table must stay readable by the mount: below 0xFFFF and below the
// data area.
TEST_F(Allocate, TableLimits) {
  struct Case {
    const char* what;
    Chip chip;
    uint32_t dataStart;
    uint32_t files;
    uint32_t result;
  };
  // Empty files cost 34 bytes each, a 32-byte entry and a terminator, after the 32-byte header. So
  // 1926 files end at 65516 and 1927 at 65550, past 65535; 119 end at 4078 and 120 at 4112, past
  // 0x1000.
  const Case cases[] = {
      {"1926 files end below 0xFFFF", k16M, kDataStart, 1926, 0},
      {"1927 files would pass 0xFFFF", k16M, kDataStart, 1927, 2},
      {"119 files fit below a data start of 4 KiB", k8M, 0x1000, 119, 0},
      {"120 files would reach the data area", k8M, 0x1000, 120, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Blank(c.chip);
    HVC208_FAT_HANDLE h = Open(1024, c.dataStart);
    Nodes nodes;
    for (uint32_t i = 0; i < c.files; ++i) nodes.Add(u"F", 0);
    EXPECT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), c.result);
    EXPECT_EQ(nodes[0]->file == nullptr, c.result != 0);
    HVC208_FAT_CloseFAT(h);
  }
}

TEST_F(Allocate, ClusterNumbersStayBelowTheTerminator) {
  Blank(k16M);
  // 128-byte clusters: 129024 of them, 32 per sector. One cluster in each
  // of the 2047 sectors below 0xFFFF is taken, so only the sectors above
  // are free; clusters there would need numbers from 0xFFE0 up.
  std::vector<uint16_t> chain;
  for (uint32_t s = 0; s < 2047; ++s) chain.push_back(static_cast<uint16_t>(s * 32));
  WriteRawTable({{u"Spread", chain}});
  HVC208_FAT_HANDLE h = Open(128);
  FileInfo* head = nullptr;
  ASSERT_EQ(HVC208_FAT_GetFileInfo(h, &head), 0u);
  Nodes nodes;
  nodes.Add(u"Spread", head->size, head->file);
  // These 32 clusters would exactly fill a free sector, but the first one above the taken ones
  // spans 0xFFE0 to 0xFFFF, and its last number is the terminator. The file must therefore use
  // loose clusters lower down.
  nodes.Add(u"New", 32 * 128);
  ASSERT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), 0u);
  ASSERT_EQ(HVC208_FAT_Sync(h), 0u);
  HVC208_FAT_FreeFileInfo(h, head);
  HVC208_FAT_CloseFAT(h);
  auto expect = Range(1, 31);  // the lowest free clusters; 32 is taken
  expect.push_back(33);
  EXPECT_EQ(Table().chains[1], expect);
}

// Files of a first SetFileInfo, not yet written, keep their clusters in a
// second one.
TEST_F(Allocate, SecondCallBeforeTheWrite) {
  Blank(kSmall);
  HVC208_FAT_HANDLE h = Open();
  Nodes first;
  first.Add(u"A", 2048);
  ASSERT_EQ(HVC208_FAT_SetFileInfo(h, first.Head()), 0u);
  Nodes second;
  // Passing back the record from the first call marks A as an existing file. With a null record it
  // would count as a new one, and the first A would be dropped.
  second.Add(u"A", 2048, first[0]->file);
  second.Add(u"B", 2048);
  ASSERT_EQ(HVC208_FAT_SetFileInfo(h, second.Head()), 0u);
  auto a = Pattern(2048, 1), b = Pattern(2048, 2);
  // B is written before A on purpose: if the two shared clusters or an erase sector, writing A
  // afterwards would damage B and the final comparison would show it.
  ASSERT_EQ(HVC208_FAT_WriteFileData(h, second[1]->file, b.data(), 2048, nullptr), 0u);
  ASSERT_EQ(HVC208_FAT_WriteFileData(h, second[0]->file, a.data(), 2048, nullptr), 0u);
  ASSERT_EQ(HVC208_FAT_Sync(h), 0u);
  HVC208_FAT_CloseFAT(h);
  EXPECT_EQ(Table().chains, (std::vector<std::vector<uint16_t>>{{0, 1}, {4, 5}}));
  auto files = ReadAll();
  EXPECT_EQ(files[0].data, a);
  EXPECT_EQ(files[1].data, b);
}

TEST_F(Allocate, NullListDropsEverything) {
  Blank(kSmall);
  Populate({{u"A", Pattern(1024, 1)}, {u"B", Pattern(1024, 2)}});
  HVC208_FAT_HANDLE h = Open();
  ASSERT_EQ(HVC208_FAT_SetFileInfo(h, nullptr), 0u);
  // A non-null start value proves that the call itself stores null for an empty table.
  FileInfo* head = reinterpret_cast<FileInfo*>(1);
  EXPECT_EQ(HVC208_FAT_GetFileInfo(h, &head), 0u);
  EXPECT_EQ(head, nullptr);
  Nodes nodes;
  nodes.Add(u"C", 1024);
  ASSERT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), 0u);
  ASSERT_EQ(HVC208_FAT_Sync(h), 0u);
  HVC208_FAT_CloseFAT(h);
  // The files were dropped by an earlier call, so their clusters are ordinary free space by now
  // and C starts at 0. Clusters freed in the same call would be used last.
  EXPECT_EQ(Table().chains, (std::vector<std::vector<uint16_t>>{{0}}));
}

}  // namespace
}  // namespace fattest

namespace fattest {
namespace {

// Single clusters, when no sector is free: those free before the drop go
// first, the dropped file's after them.
TEST_F(Allocate, SingleClustersSpareTheDroppedFile) {
  Blank(kSmall);
  std::vector<std::pair<std::u16string, std::vector<uint8_t>>> threes, ones;
  for (int i = 0; i < 16; ++i) threes.push_back({u"T" + std::u16string(1, u'a' + i), Pattern(3 * 1024, i)});
  for (int i = 0; i < 15; ++i) ones.push_back({u"O" + std::u16string(1, u'a' + i), Pattern(1024, 40 + i)});
  Populate(threes);  // one per sector, clusters 4s..4s+2
  Populate(ones);    // clusters 3, 7, ..., 59; 63 stays free
  HVC208_FAT_HANDLE h = Open();
  FileInfo* head = nullptr;
  HVC208_FAT_GetFileInfo(h, &head);
  Nodes nodes;
  // Starting at the second node drops the first file and frees clusters 0 to 2. Cluster 3 still
  // belongs to another file, so no whole sector becomes free.
  for (FileInfo* n = head->next; n; n = n->next) nodes.Add(n->name, n->size, n->file);
  nodes.Add(u"New", 2 * 1024);
  ASSERT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), 0u);
  ASSERT_EQ(HVC208_FAT_Sync(h), 0u);
  HVC208_FAT_FreeFileInfo(h, head);
  HVC208_FAT_CloseFAT(h);
  // New needs two clusters and only 63 was free before the drop, so it takes 63 first and then 0,
  // the lowest cluster of the dropped file.
  EXPECT_EQ(Table().chains.back(), (std::vector<uint16_t>{63, 0}));
}

}  // namespace
}  // namespace fattest
