// The exports against the emulated player.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/testing/test_support.h"
#include "platform/text.h"
#include "taledeck/taledeck.h"
#include "taledeck/tests/player_fixture.h"
#include "platform/system.h"

namespace fs = std::filesystem;

namespace {

using player::Pattern;
using player::PlayerTest;
using player::Story;

struct Texts {
  std::u16string message, step;
};

bool Replace(uint32_t slot, const std::string& path) {
  std::vector<TDWCHAR> m(TALEDECK_STATUS_CHARS), s(TALEDECK_STATUS_CHARS);
  return replace_story(slot, plat::HostWide(plat::Utf8ToWide(path)).c_str(), m.data(), s.data()) != 0;
}

// The texts of the last call, as the next call hands them over.
Texts Previous() {
  std::vector<TDWCHAR> m(TALEDECK_STATUS_CHARS), s(TALEDECK_STATUS_CHARS);
  replace_story(0, TD_WIDE(""), m.data(), s.data());
  return {plat::WideFromPtr(m.data()), plat::WideFromPtr(s.data())};
}

// 30 stories that have no slot, then `slotted` stories in slots 1, 2, ...
std::vector<Story> Library(int slotted) {
  std::vector<Story> v;
  for (int i = 0; i < 30 + slotted; ++i)
    v.push_back({plat::Utf8ToWide((i < 30 ? "sys" : "story") + std::to_string(i)),
                 Pattern(1024 * (1 + i % 3), static_cast<uint8_t>(i))});
  return v;
}

std::vector<uint8_t> Padded(std::vector<uint8_t> d) {
  d.resize((d.size() + 1023) / 1024 * 1024, 0xFF);
  return d;
}

TEST_F(PlayerTest, BlankPlayerOpensEmpty) {
  uint32_t total = 1, used = 1;
  FileInfo* first = reinterpret_cast<FileInfo*>(&total);
  EXPECT_EQ(check_device(), 0);
  EXPECT_EQ(open_fat(&total, &used, &first), 0);
  EXPECT_EQ(total, (8u << 20) - 0x40000);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(first, nullptr);
}

TEST_F(PlayerTest, ChipsAndAbsence) {
  struct Case {
    std::size_t imageSize;
    const char* jedec;
    int32_t result;
    uint32_t total;
  } cases[] = {
      {16u << 20, nullptr, 0, (16u << 20) - 0x40000},
      {8u << 20, "C22017C2", 0, (8u << 20) - 0x40000},
      {8u << 20, "00000000", 7, 0},  // only row 0, which never matches
      {8u << 20, "EF4017EF", 7, 0},
  };
  for (const auto& c : cases) {
    MakeImage(c.imageSize);
    if (c.jedec)
      plat::SetEnv("FWPORT_JEDEC", c.jedec);
    else
      plat::SetEnv("FWPORT_JEDEC", nullptr);
    uint32_t total = 9, used = 9;
    FileInfo* first = nullptr;
    EXPECT_EQ(open_fat(&total, &used, &first), c.result) << c.imageSize << " " << (c.jedec ? c.jedec : "");
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(used, 0u);
  }
  plat::SetEnv("FWPORT_JEDEC", nullptr);
  plat::SetEnv("FWPORT_IMAGE", nullptr);
  uint32_t total = 9, used = 9;
  FileInfo* first = nullptr;
  EXPECT_EQ(check_device(), 5);
  EXPECT_EQ(open_fat(&total, &used, &first), 5);
  EXPECT_EQ(total + used, 0u);
  EXPECT_FALSE(Replace(1, "x"));
  int32_t level = 3;
  EXPECT_EQ(get_battery_value(&level), 0);
  EXPECT_EQ(level, 0);
}

TEST_F(PlayerTest, Battery) {
  int32_t level = 3;
  EXPECT_NE(get_battery_value(&level), 0);
  EXPECT_EQ(level, 0);
  plat::SetEnv("FWPORT_BATTERY", "0");
  EXPECT_EQ(get_battery_value(&level), 0);
  plat::SetEnv("FWPORT_BATTERY", "256");  // low byte 0 still answers yes
  EXPECT_NE(get_battery_value(&level), 0);
}

TEST_F(PlayerTest, NamesAreNormalisedOnThePlayer) {
  Seed({{u"Bear", Pattern(1024, 1)}, {u"BEAR", Pattern(1024, 2)}, {u"", Pattern(1024, 3)}});
  uint32_t total, used;
  FileInfo* first;
  ASSERT_EQ(open_fat(&total, &used, &first), 0);
  EXPECT_EQ(used, 3072u);
  std::vector<std::u16string> listed;
  for (FileInfo* r = first; r; r = r->next) listed.push_back(plat::WideFromPtr(r->name));
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"Bear", u"BEAR~1", u"Untitled"}));
  // The normalised names reach the player with the next table write.
  WriteFile("tale.wav", Pattern(100, 9));
  ASSERT_TRUE(Replace(1, "tale.wav"));
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Bear", u"BEAR~1", u"Untitled", u"tale"}));
}

TEST_F(PlayerTest, ReplacedStoryReadsBackAndOthersStay) {
  auto library = Library(34);
  Seed(library);
  const auto data = Pattern(3000, 77);
  WriteFile("Fox.wav", data);
  for (uint32_t slot : {1u, 34u}) {
    ASSERT_TRUE(Replace(slot, "Fox.wav")) << slot;
    const Texts t = Previous();
    EXPECT_EQ(t.step, u"SyncFATData");
    auto expected = library;
    expected[29 + slot] = {slot == 1 ? u"Fox" : u"Fox~1", Padded(data)};
    auto now = Stories();
    EXPECT_EQ(now, expected) << slot;
    library = now;
  }
  uint32_t total, used;
  FileInfo* first;
  ASSERT_EQ(open_fat(&total, &used, &first), 0);
  uint32_t sum = 0, count = 0;
  for (FileInfo* r = first; r; r = r->next, ++count) sum += r->size;
  EXPECT_EQ(count, 64u);
  EXPECT_EQ(used, sum);
}

TEST_F(PlayerTest, SlotsBeyondTheEndAppend) {
  Seed(Library(0));
  WriteFile("a.wav", Pattern(10, 1));
  ASSERT_TRUE(Replace(5, "a.wav"));
  EXPECT_EQ(Previous().message, u"DelectMusic : index does not exist");
  auto names = Names();
  ASSERT_EQ(names.size(), 31u);
  EXPECT_EQ(names[30], u"a");
  // The same title again is a new name.
  ASSERT_TRUE(Replace(64, "a.wav"));
  names = Names();
  ASSERT_EQ(names.size(), 32u);
  EXPECT_EQ(names[31], u"a~1");
  EXPECT_TRUE(fs::exists("a~1.mrc"));
}

TEST_F(PlayerTest, ExactFitIsRefusedOneUnitLessFits) {
  auto library = Library(2);
  Seed(library);
  uint32_t total, used;
  FileInfo* first;
  ASSERT_EQ(open_fat(&total, &used, &first), 0);
  const uint32_t old = static_cast<uint32_t>(library[30].data.size());
  const uint32_t room = total - used + old;
  WriteFile("big.wav", Pattern(room, 5));
  EXPECT_FALSE(Replace(1, "big.wav"));
  EXPECT_EQ(Previous().message, u"The Space of Device is Full! Can't Replace.");
  EXPECT_EQ(Stories(), library);

  const auto data = Pattern(room - 1024, 6);
  WriteFile("big.wav", data);
  ASSERT_TRUE(Replace(1, "big.wav"));
  auto expected = library;
  expected[30] = {u"big", data};
  EXPECT_EQ(Stories(), expected);
}

// A flash fault at every mutating flash call of one replacement: the result
// and the message are honest, every other story stays intact, and the next
// open with the player back leaves either the old or the complete new story.
TEST_F(PlayerTest, FaultAtEveryFlashCallOfAReplacement) {
  const auto library = Library(3);
  Seed(library);
  const auto data = Pattern(9000, 42);
  WriteFile("Owl.wav", data);
  std::vector<Story> replaced = library;
  replaced[31] = {u"Owl", Padded(data)};
  const std::string base = image_ + ".base";
  fs::copy_file(image_, base);

  // A clean run, logged, gives the calls to fault.
  const std::string log = (dir_ / "flash.log").string();
  plat::SetEnv("FWPORT_LOG", log.c_str());
  ASSERT_TRUE(Replace(2, "Owl.wav"));
  plat::SetEnv("FWPORT_LOG", nullptr);
  std::vector<std::string> calls;
  {
    std::ifstream f(log);
    for (std::string l; std::getline(f, l);) calls.push_back(l);
  }
  int reads = 0, writes = 0, erases = 0, mutating = 0, firstTableCall = 0;
  for (const auto& l : calls) {
    if (l.rfind("read", 0) == 0) ++reads;
    const bool w = l.rfind("write", 0) == 0, e = l.rfind("erase", 0) == 0;
    if (!w && !e) continue;
    ++mutating;
    writes += w;
    erases += e;
    if (!firstTableCall && l.find(" 0x00000000 ") != std::string::npos) firstTableCall = mutating;
  }
  ASSERT_GT(mutating, 2);
  ASSERT_GT(firstTableCall, 0);
  ReleaseTable();

  struct Rule {
    std::string rule;
    bool tableFault;  // the data is complete; only the table write failed
  };
  std::vector<Rule> rules;
  for (int n = 1; n <= mutating; ++n) {
    rules.push_back({"cut:" + std::to_string(n), n >= firstTableCall});
    rules.push_back({"tear:" + std::to_string(n), n >= firstTableCall});
  }
  // The table is the last erase and the last write of a replacement.
  for (int n = 1; n <= erases; ++n) rules.push_back({"erase:" + std::to_string(n), n == erases});
  for (int n = 1; n <= writes; ++n) rules.push_back({"write:" + std::to_string(n), n == writes});
  for (int n = 1; n <= reads; ++n) rules.push_back({"read:" + std::to_string(n), false});

  for (const auto& r : rules) {
    SCOPED_TRACE(r.rule);
    ASSERT_TRUE(plat::CopyFileBytes(base, image_, false));
    plat::SetEnv("FWPORT_FAULT", r.rule.c_str());
    const bool ok = Replace(2, "Owl.wav");
    // The player comes back; the next call closes the handle, which writes a
    // table left pending, and hands over the texts of the failed call.
    plat::SetEnv("FWPORT_FAULT", "");
    const Texts t = Previous();
    ReleaseTable();
    auto now = Stories();
    // A single failed read, erase or write may be retried by the file table
    // and the replacement succeed; after a cut or a tear nothing succeeds.
    const bool unplugs = r.rule.rfind("cut", 0) == 0 || r.rule.rfind("tear", 0) == 0;
    if (ok) {
      EXPECT_FALSE(unplugs);
      EXPECT_EQ(now, replaced);
      continue;
    }
    if (r.rule.rfind("read", 0) == 0) {
      EXPECT_EQ(now, library);
      continue;
    }
    EXPECT_FALSE(t.message.empty()) << plat::WideToUtf8(t.step);
    ASSERT_EQ(now.size(), library.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (i != 31) {
        EXPECT_EQ(now[i], library[i]) << "story " << i;
      }
    }
    if (r.tableFault) {
      EXPECT_EQ(now[31], replaced[31]);
    } else {
      EXPECT_EQ(now[31].name, library[31].name);
    }
  }
}

TEST_F(PlayerTest, StagingCopyInPlaceAndReadOnlySource) {
  Seed(Library(1));
  const auto data = Pattern(2048, 3);
  WriteFile("Moon.mrc", data);
  fs::permissions("Moon.mrc", fs::perms::owner_read | fs::perms::group_read);
  ASSERT_TRUE(Replace(1, (dir_ / "Moon.mrc").string()));
  EXPECT_EQ(Stories()[30], (Story{u"Moon", data}));
  EXPECT_EQ(fs::file_size("Moon.mrc"), 2048u);
}

}  // namespace
