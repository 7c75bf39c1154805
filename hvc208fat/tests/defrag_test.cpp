// Defragmentation: placement, data, progress and failures.
#include "fat_fixture.h"

namespace fattest {
namespace {

// Checks where defragmentation puts clusters, that file bytes survive the move, and what a failing
// flash call costs. A typical test lays out files through Populate, changes the list through
// SetFileInfo, defragments on the same open handle, closes it, and then compares the raw chains
// from Table and the bytes from ReadAll. With 4 clusters per sector, whole sectors of a file go to
// the lowest free sectors and its remaining clusters to a sector with the most free ones. Faults
// are set just before Defragment and cleared right after it, so set-up and reading back run
// undisturbed.
class Defrag : public FlashTest {
 protected:
  // Creates the files (name, bytes) after a one-cluster "X" that is then
  // dropped, so the files do not start where the repacking puts them;
  // defragments and checks every file's data afterwards.
  std::vector<std::vector<uint16_t>> Repack(const std::vector<std::pair<std::u16string, std::vector<uint8_t>>>& files,
                                            bool dropFirst = true) {
    std::vector<std::pair<std::u16string, std::vector<uint8_t>>> all;
    // X takes cluster 0 and with it the first sector, so the next file starts at cluster 4 and has
    // to move once X is gone.
    if (dropFirst) all.push_back({u"X", Pattern(1024, 99)});
    all.insert(all.end(), files.begin(), files.end());
    Populate(all);
    HVC208_FAT_HANDLE h = Open();
    FileInfo* head = nullptr;
    HVC208_FAT_GetFileInfo(h, &head);
    Nodes nodes;
    FileInfo* n = dropFirst ? head->next : head;
    // Keeping the file pointer marks a node as an existing file, so its data stays; X is dropped
    // simply by being left out of the list.
    for (size_t i = 0; i < files.size(); ++i, n = n->next) nodes.Add(n->name, static_cast<uint32_t>(files[i].second.size()), n->file);
    EXPECT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), 0u);
    EXPECT_EQ(HVC208_FAT_Defragment(h, nullptr, 0), 0u);
    // The nodes borrow their file pointers from this list, so it is released only after the last
    // call that uses them.
    HVC208_FAT_FreeFileInfo(h, head);
    HVC208_FAT_CloseFAT(h);
    auto listed = ReadAll();
    EXPECT_EQ(listed.size(), files.size());
    // The size check above does not stop the test, so the loop is bounded by both lists.
    for (size_t i = 0; i < listed.size() && i < files.size(); ++i) {
      EXPECT_TRUE(listed[i].readOk);
      // Only the bytes that were written are compared, because a listed file is rounded up to
      // whole clusters.
      EXPECT_TRUE(std::equal(files[i].second.begin(), files[i].second.end(), listed[i].data.begin())) << i;
    }
    return Table().chains;
  }
};

// Both ends are included, so Range(8, 11) gives four clusters. The end must stay below 0xFFFF,
// which k could not pass.
std::vector<uint16_t> Range(uint16_t from, uint16_t to) {
  std::vector<uint16_t> v;
  for (uint16_t k = from; k <= to; ++k) v.push_back(k);
  return v;
}
std::vector<uint16_t> Cat(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(Defrag, FiveFourThree) {
  Blank(kSmall);
  auto chains = Repack({{u"A", Pattern(5 * 1024, 1)}, {u"B", Pattern(4 * 1024, 2)}, {u"C", Pattern(3 * 1024, 3)}});
  // A fills sector 0 and puts its fifth cluster in sector 1. B needs a whole sector and gets
  // sector 2. C needs three clusters and goes to sector 3 with four free, not to sector 1 with
  // three.
  EXPECT_EQ(chains, (std::vector<std::vector<uint16_t>>{Range(0, 4), Range(8, 11), Range(12, 14)}));
  // The exact table: header, three entries, chains from 128.
  auto img = Image();
  EXPECT_EQ(Le16(img, 8), 3);
  EXPECT_EQ(Le32(img, 32), 128u);
  // Each chain is followed by one end word: A's 5 + 1 words put B's chain at 140, and B's 4 + 1
  // more put C's at 150.
  EXPECT_EQ(Le32(img, 64), 128u + 2 * (1 + 5));
  EXPECT_EQ(Le32(img, 96), 128u + 2 * (2 + 9));
  const uint16_t chainWords[] = {0, 1, 2, 3, 4, 0xFFFF, 8, 9, 10, 11, 0xFFFF, 12, 13, 14, 0xFFFF};
  for (size_t i = 0; i < std::size(chainWords); ++i) EXPECT_EQ(Le16(img, 128 + 2 * i), chainWords[i]) << i;
  EXPECT_EQ(img[128 + 2 * std::size(chainWords)], 0xFF);
}

TEST_F(Defrag, WholeSectorsAndMostFreeSector) {
  Blank(kTiny);  // 12 clusters
  auto a = Pattern(6 * 1024, 1), b = Pattern(6 * 1024, 2);
  Populate({{u"X", Pattern(1024, 9)}, {u"A", a}});  // X [0], A [4..9]
  HVC208_FAT_HANDLE h = Open();
  FileInfo* head = nullptr;
  HVC208_FAT_GetFileInfo(h, &head);
  Nodes nodes;
  nodes.Add(u"A", head->next->size, head->next->file);
  nodes.Add(u"B", 6 * 1024);
  ASSERT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), 0u);  // B [0..3, 10, 11]
  // B was added without a file pointer; SetFileInfo filled it in, so the write must come after
  // that call.
  ASSERT_EQ(HVC208_FAT_WriteFileData(h, nodes[1]->file, b.data(), 6 * 1024, nullptr), 0u);
  ASSERT_EQ(HVC208_FAT_Sync(h), 0u);
  // A takes sector 0 and two of sector 1; B takes sector 2 and then the
  // two left in sector 1, the sector with the most free clusters.
  ASSERT_EQ(HVC208_FAT_Defragment(h, nullptr, 0), 0u);
  HVC208_FAT_FreeFileInfo(h, head);
  HVC208_FAT_CloseFAT(h);
  EXPECT_EQ(Table().chains, (std::vector<std::vector<uint16_t>>{Range(0, 5), Cat(Range(8, 11), {6, 7})}));
  auto files = ReadAll();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].data, a);
  EXPECT_EQ(files[1].data, b);
}

TEST_F(Defrag, NoFreeSectorLeft) {
  Blank(kSmall);
  std::vector<std::pair<std::u16string, std::vector<uint8_t>>> files;
  // The 16 files of three clusters leave one cluster free in each of the 16 sectors, so the last
  // file finds no empty sector.
  for (uint32_t i = 0; i < 17; ++i) files.push_back({std::u16string(1, static_cast<char16_t>(u'a' + i)), Pattern(i < 16 ? 3 * 1024 : 1024, i)});
  auto chains = Repack(files, false);
  ASSERT_EQ(chains.size(), 17u);
  EXPECT_EQ(chains[0], Range(0, 2));
  EXPECT_EQ(chains[15], Range(60, 62));
  EXPECT_EQ(chains[16], (std::vector<uint16_t>{3}));  // lowest free cluster
}

// 64 clusters per sector: remainders of up to 32 clusters fill from the top.
TEST_F(Defrag, SixtyFourClustersPerSector) {
  Blank(kWide);
  auto a = Pattern(70 * 1024 - 300, 1);  // partly filled last cluster
  auto chains = Repack({{u"Seventy", a}, {u"Hundred", Pattern(100 * 1024, 2)}, {u"Three", Pattern(3 * 1024, 3)}});
  ASSERT_EQ(chains.size(), 3u);
  // The chip has 8 * 64 = 512 clusters, so its last sector starts at 448. Seventy leaves 70 - 64 =
  // 6 clusters, which go there; Hundred leaves 36, more than 32, and gets the next free sector
  // from the bottom.
  EXPECT_EQ(chains[0], Cat(Range(0, 63), Range(448, 453)));
  EXPECT_EQ(chains[1], Cat(Range(64, 127), Range(128, 163)));
  EXPECT_EQ(chains[2], Range(454, 456));  // same sector as Seventy's tail
  // The rest of Seventy's last cluster stays erased; Three follows at its
  // own offset.
  auto img = Image();
  size_t tail = kDataStart + 453 * 1024 + 1024 - 300;
  EXPECT_TRUE(std::all_of(img.begin() + tail, img.begin() + tail + 300, [](uint8_t c) { return c == 0xFF; }));
  auto three = Pattern(3 * 1024, 3);
  EXPECT_TRUE(std::equal(three.begin(), three.end(), img.begin() + kDataStart + 454 * 1024));
}

// Global because the callback is a plain function that receives only a number from its caller; a
// test clears it before use.
std::vector<std::pair<float, int32_t>> g_progress;
void TD_CALL Record(float percent, int32_t user) { g_progress.emplace_back(percent, user); }

TEST_F(Defrag, ProgressAndEmptyTable) {
  Blank(kSmall);
  HVC208_FAT_HANDLE h = Open();
  g_progress.clear();
  Log(true);
  ASSERT_EQ(HVC208_FAT_Defragment(h, Record, 7), 0u);
  EXPECT_TRUE(g_progress.empty());
  // The 16 data sectors, 16 * 4096 = 0x10000 bytes, are erased before the table is rewritten, even
  // though there are no files.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"erase 0x00040000 0x0004ffff 0", "erase 0x00000000 0x00000fff 0",
                                                  "write 0x00000000 8"}));
  HVC208_FAT_CloseFAT(h);
  EXPECT_TRUE(Table().signature);

  Populate({{u"A", Pattern(5 * 1024, 1)}, {u"B", Pattern(2 * 1024, 2)}});
  h = Open();
  ASSERT_EQ(HVC208_FAT_Defragment(h, Record, 7), 0u);
  HVC208_FAT_CloseFAT(h);
  // A takes sector 0 and one cluster of sector 1, and B's two clusters go to the empty sector 2,
  // which makes one report for each sector.
  ASSERT_EQ(g_progress.size(), 3u);  // sectors 0, 1, 2
  for (size_t i = 1; i < g_progress.size(); ++i) EXPECT_GE(g_progress[i].first, g_progress[i - 1].first);
  EXPECT_FLOAT_EQ(g_progress.back().first, 100.0f);
  EXPECT_EQ(g_progress.back().second, 7);
}

// A failed sector write costs that sector only: the others and the table
// are still written.
TEST_F(Defrag, FailedSectorWriteLosesOnlyThatSector) {
  Blank(kSmall);
  Populate({{u"X", Pattern(1024, 9)}, {u"A", Pattern(4096, 1)}, {u"B", Pattern(4096, 2)}, {u"C", Pattern(4096, 3)}});
  HVC208_FAT_HANDLE h = Open();
  FileInfo* head = nullptr;
  HVC208_FAT_GetFileInfo(h, &head);
  Nodes nodes;
  for (FileInfo* n = head->next; n; n = n->next) nodes.Add(n->name, n->size, n->file);
  ASSERT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), 0u);
  Fault("write:2");  // the second sector: B's
  EXPECT_EQ(HVC208_FAT_Defragment(h, nullptr, 0), 1u);
  Fault("");
  HVC208_FAT_FreeFileInfo(h, head);
  HVC208_FAT_CloseFAT(h);
  auto files = ReadAll();
  ASSERT_EQ(files.size(), 3u);
  // The chains show the full new layout although the call returned 1, so B is still listed but its
  // bytes are not the ones written before.
  EXPECT_EQ(Table().chains, (std::vector<std::vector<uint16_t>>{Range(0, 3), Range(4, 7), Range(8, 11)}));
  EXPECT_EQ(files[0].data, Pattern(4096, 1));
  EXPECT_NE(files[1].data, Pattern(4096, 2));
  EXPECT_EQ(files[2].data, Pattern(4096, 3));
}

TEST_F(Defrag, FailuresBeforeTheEraseChangeNothing) {
  for (const char* fault : {"read:1", "erase:1"}) {
    SCOPED_TRACE(fault);
    Blank(kSmall);
    Populate({{u"X", Pattern(1024, 9)}, {u"A", Pattern(4096, 1)}});
    auto before = Image();
    HVC208_FAT_HANDLE h = Open();
    // Set after Open, so the fault meets the defragmentation and not the mount.
    Fault(fault);
    EXPECT_EQ(HVC208_FAT_Defragment(h, nullptr, 0), 1u);
    Fault("");
    HVC208_FAT_CloseFAT(h);
    EXPECT_TRUE(Image() == before);
  }
}

}  // namespace
}  // namespace fattest
