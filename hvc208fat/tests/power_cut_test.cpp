// A failure, a power cut and a torn call at every mutating flash call of a
// full change and of a defragmentation.
#include <set>

#include "fat_fixture.h"

namespace fattest {
namespace {

struct MutatingCall {
  bool write;       // else an erase
  int ordinal;      // among the calls of its kind, from 1
  bool tableRegion; // at address 0
};

std::vector<MutatingCall> MutatingCalls(const std::vector<std::string>& log) {
  std::vector<MutatingCall> calls;
  int writes = 0, erases = 0;
  for (const std::string& line : log) {
    bool write = line.rfind("write ", 0) == 0;
    bool erase = line.rfind("erase ", 0) == 0;
    if (!write && !erase) continue;
    uint32_t address = static_cast<uint32_t>(std::stoul(line.substr(6, 10), nullptr, 16));
    calls.push_back({write, write ? ++writes : ++erases, address < kDataStart});
  }
  return calls;
}

std::vector<std::string> RulesFor(const MutatingCall& c, size_t n) {
  return {std::string(c.write ? "write:" : "erase:") + std::to_string(c.ordinal), "cut:" + std::to_string(n),
          "tear:" + std::to_string(n)};
}

class PowerCut : public FlashTest {
 protected:
  std::vector<uint8_t> Region(const std::vector<uint8_t>& img) const {
    return std::vector<uint8_t>(img.begin(), img.begin() + kSector);
  }
  std::vector<uint8_t> Clusters(const std::vector<uint8_t>& img, const std::vector<uint16_t>& chain) const {
    std::vector<uint8_t> out;
    for (uint16_t k : chain) out.insert(out.end(), img.begin() + kDataStart + k * 1024, img.begin() + kDataStart + (k + 1) * 1024);
    return out;
  }
};

// Change: keep A and B, drop D, add C; then write C and sync, as the front
// library does.
TEST_F(PowerCut, FullChange) {
  Blank(kSmall);
  const auto a = Pattern(3000, 1), b = Pattern(5000, 2), c = Pattern(6000, 3);
  Populate({{u"A", a}, {u"B", b}, {u"D", Pattern(2000, 4)}});
  const auto base = Image();
  const RawTable oldTable = ParseRaw(base);

  struct Results {
    uint32_t set = 9, write = 9, sync = 9;
  };
  auto run = [&] {
    Results r;
    HVC208_FAT_HANDLE h = Open();
    FileInfo* head = nullptr;
    HVC208_FAT_GetFileInfo(h, &head);
    Nodes nodes;
    nodes.Add(u"A", head->size, head->file);
    nodes.Add(u"B", head->next->size, head->next->file);
    nodes.Add(u"C", static_cast<uint32_t>(c.size()));
    r.set = HVC208_FAT_SetFileInfo(h, nodes.Head());
    r.write = HVC208_FAT_WriteFileData(h, nodes[2]->file, c.data(), static_cast<uint32_t>(c.size()), nullptr);
    if (r.write == 0) r.sync = HVC208_FAT_Sync(h);
    HVC208_FAT_FreeFileInfo(h, head);
    HVC208_FAT_CloseFAT(h);
    return r;
  };

  Log(true);
  Results clean = run();
  ASSERT_EQ(clean.sync, 0u);
  const auto calls = MutatingCalls(LogLines());
  Log(false);
  const auto fresh = Image();
  const RawTable newTable = ParseRaw(fresh);
  ASSERT_EQ(calls.size(), 6u);  // two data sectors, then the table

  for (size_t i = 0; i < calls.size(); ++i) {
    for (const std::string& rule : RulesFor(calls[i], i + 1)) {
      SCOPED_TRACE(rule);
      SetImage(base);
      Fault(rule);
      Results r = run();
      Fault("");
      const auto img = Image();
      const bool unplugged = rule[0] != 'w' && rule[0] != 'e';
      EXPECT_EQ(r.set, 0u);
      // Files other than the new one are never touched.
      EXPECT_EQ(Clusters(img, oldTable.chains[0]), Clusters(base, oldTable.chains[0]));
      EXPECT_EQ(Clusters(img, oldTable.chains[1]), Clusters(base, oldTable.chains[1]));
      const auto region = Region(img);
      const bool isOld = region == Region(base), isNew = region == Region(fresh);
      // The old table stays until the table itself is written.
      if (!calls[i].tableRegion) {
        EXPECT_TRUE(isOld || isNew);
      }
      // Success is only reported when it is true.
      if (r.write == 0 && r.sync == 0) {
        EXPECT_TRUE(isNew);
      }
      if (isNew && r.write == 0) {
        EXPECT_EQ(Clusters(img, newTable.chains[2]), Clusters(fresh, newTable.chains[2]));
      }
      if (unplugged) {
        EXPECT_TRUE(r.write != 0 || r.sync != 0);
      }
      // With room elsewhere the dropped D stays whole while the flash's
      // table still lists it.
      if (isOld) {
        EXPECT_EQ(Clusters(img, oldTable.chains[2]), Clusters(base, oldTable.chains[2]));
      }
      if (isOld || isNew) {
        auto files = ReadAll();
        ASSERT_EQ(files.size(), 3u);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), files[0].data.begin()));
        EXPECT_TRUE(std::equal(b.begin(), b.end(), files[1].data.begin()));
      }
    }
  }
}

TEST_F(PowerCut, Defragmentation) {
  Blank(kSmall);
  const std::vector<std::vector<uint8_t>> data = {Pattern(5 * 1024, 1), Pattern(4 * 1024, 2), Pattern(3 * 1024, 3)};
  Populate({{u"X", Pattern(1024, 9)}, {u"A", data[0]}, {u"B", data[1]}, {u"C", data[2]}});
  {
    HVC208_FAT_HANDLE h = Open();
    FileInfo* head = nullptr;
    HVC208_FAT_GetFileInfo(h, &head);
    Nodes nodes;
    for (FileInfo* n = head->next; n; n = n->next) nodes.Add(n->name, n->size, n->file);
    ASSERT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), 0u);
    ASSERT_EQ(HVC208_FAT_Sync(h), 0u);
    HVC208_FAT_FreeFileInfo(h, head);
    HVC208_FAT_CloseFAT(h);
  }
  const auto base = Image();
  auto run = [&] {
    HVC208_FAT_HANDLE h = Open();
    uint32_t r = HVC208_FAT_Defragment(h, nullptr, 0);
    HVC208_FAT_CloseFAT(h);
    return r;
  };
  Log(true);
  ASSERT_EQ(run(), 0u);
  const auto calls = MutatingCalls(LogLines());
  Log(false);
  const auto fresh = Image();
  const RawTable newTable = ParseRaw(fresh);
  ASSERT_EQ(calls.size(), 7u);  // data erase, four sectors, table erase and write

  for (size_t i = 0; i < calls.size(); ++i) {
    for (const std::string& rule : RulesFor(calls[i], i + 1)) {
      SCOPED_TRACE(rule);
      SetImage(base);
      Fault(rule);
      const uint32_t r = run();
      Fault("");
      const auto img = Image();
      const bool unplugged = rule[0] == 'c' || rule[0] == 't';
      const auto region = Region(img);
      const bool isOld = region == Region(base), isNew = region == Region(fresh);
      if (r == 0) {
        EXPECT_TRUE(img == fresh);
        continue;
      }
      if (unplugged) {
        // Nothing can be written after the cut: the flash keeps the old
        // table unless the cut came within the table write.
        if (!calls[i].tableRegion) {
          EXPECT_TRUE(isOld);
        }
        continue;
      }
      if (i == 0) {
        EXPECT_TRUE(img == base);  // a failed erase changes nothing
        continue;
      }
      // A single failure: the new table is written (by the call or by the
      // close), and only a failed sector's clusters are lost.
      ASSERT_TRUE(isNew);
      std::set<uint32_t> lost;
      if (calls[i].write && !calls[i].tableRegion) lost.insert(static_cast<uint32_t>(i - 1));  // i-th write: sector i-1
      auto files = ReadAll();
      ASSERT_EQ(files.size(), 3u);
      for (size_t f = 0; f < 3; ++f) {
        bool touched = false;
        for (uint16_t k : newTable.chains[f]) touched |= lost.count(k / 4) > 0;
        if (!touched) {
          EXPECT_TRUE(std::equal(data[f].begin(), data[f].end(), files[f].data.begin())) << f;
        }
      }
    }
  }
}

}  // namespace
}  // namespace fattest
