// The emulated player through its exports: NOR rules, settings, fault
// rules and the call log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fwport/fwport.h"
#include "platform/system.h"
#include "platform/testing/test_support.h"

namespace {

// Gives each test its own temporary folder and unset FWPORT_* variables, then drives the library
// through its exports. The player behind them lives as long as the process, so a changed variable
// takes effect only at the next call, and fault counts outlast a test until a call sees different
// rules.
class Player : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = plat::testing::MakeTempFolder("fwport-");
    ASSERT_FALSE(folder.empty());
    dir_ = folder;
    image_ = (dir_ / "flash.img").string();
    log_ = (dir_ / "calls.log").string();
    // Values inherited from the shell would alter ids, results or faults. The image path is set
    // below but no file is made, so a test that wants a player attached calls MakeImage.
    for (const char* v : {"FWPORT_FAULT", "FWPORT_LOG", "FWPORT_JEDEC", "FWPORT_BATTERY"}) plat::SetEnv(v, nullptr);
    plat::SetEnv("FWPORT_IMAGE", image_.c_str());
  }
  void TearDown() override {
    for (const char* v : {"FWPORT_IMAGE", "FWPORT_FAULT", "FWPORT_LOG", "FWPORT_JEDEC", "FWPORT_BATTERY"}) plat::SetEnv(v, nullptr);
    std::filesystem::remove_all(dir_);
  }
  // Rewrites the file at the same path, cutting or growing it to the new size; the default fill is
  // the erased state.
  void MakeImage(size_t size, uint8_t fill = 0xFF) {
    std::vector<char> bytes(size, static_cast<char>(fill));
    std::ofstream(image_, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
  }
  // Reads the file directly, not through the library, so it also works while the player is
  // unplugged. A missing file makes tellg return -1, which is raised to 0 and gives an empty
  // vector.
  std::vector<uint8_t> Image() const {
    std::ifstream in(image_, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }
  std::vector<std::string> Log() const {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::string Id() {
    uint8_t id[4] = {};
    if (!NORFW_GetID(id, 4)) return "fail";
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", id[0], id[1], id[2], id[3]);
    return text;
  }

  std::filesystem::path dir_;
  std::string image_, log_;
};

constexpr size_t k8M = 8u << 20;
constexpr size_t k16M = 16u << 20;

// Covers both ways to have no player: the variable unset, and a path that names no file. Once the
// image exists and is named, the same process finds the player attached.
TEST_F(Player, NoImageMeansNoPlayer) {
  char buf[16];
  uint8_t data[512];
  plat::SetEnv("FWPORT_IMAGE", nullptr);
  EXPECT_EQ(NORFW_CheckDevice(buf), 0u);
  plat::SetEnv("FWPORT_IMAGE", (dir_ / "missing.img").string().c_str());
  EXPECT_EQ(NORFW_CheckDevice(buf), 0u);
  EXPECT_EQ(NORFW_AutoRead(data, 0, 1), 0u);
  EXPECT_EQ(NORFW_SetFlashKind(1), 0u);
  EXPECT_EQ(NORFW_GetBatteryValue(0), 0u);
  MakeImage(k8M);
  plat::SetEnv("FWPORT_IMAGE", image_.c_str());
  EXPECT_EQ(NORFW_CheckDevice(buf), 1u);
  EXPECT_EQ(NORFW_SetFlashKind(1), 1u);
  EXPECT_EQ(NORFW_FlashReset(), 1u);
}

TEST_F(Player, IdentificationBySizeAndOverride) {
  MakeImage(k8M);
  EXPECT_EQ(Id(), "C84017C8");
  MakeImage(16u << 20);
  EXPECT_EQ(Id(), "C84018C8");
  // 1 MiB matches neither known size, so the id is zero. The override below is then sure to be the
  // source of the id, and its lower-case digits parse to the same bytes.
  MakeImage(1u << 20);
  EXPECT_EQ(Id(), "00000000");
  plat::SetEnv("FWPORT_JEDEC", "c22017c2");
  EXPECT_EQ(Id(), "C22017C2");
}

TEST_F(Player, NorEraseAndProgram) {
  // Filled with 0x00 so that erased bytes stand out. 0x1800 / 0x1000 is unit 1, which spans 0x1000
  // to 0x1FFF; the bytes just outside it must keep their 0x00.
  MakeImage(k8M, 0x00);
  // Erasing 0x1800..0x1800 clears the whole 4 KiB unit it touches.
  ASSERT_EQ(NORFW_SectorErase(0x1800, 0x1800, 0), 1u);
  auto img = Image();
  EXPECT_EQ(img[0x0FFF], 0x00);
  EXPECT_EQ(img[0x1000], 0xFF);
  EXPECT_EQ(img[0x1FFF], 0xFF);
  EXPECT_EQ(img[0x2000], 0x00);
  // The large-unit flag: 64 KiB units.
  ASSERT_EQ(NORFW_SectorErase(0x20000, 0x20000, 1), 1u);
  img = Image();
  EXPECT_EQ(img[0x1FFFF], 0x00);
  EXPECT_EQ(img[0x20000], 0xFF);
  EXPECT_EQ(img[0x2FFFF], 0xFF);
  EXPECT_EQ(img[0x30000], 0x00);
  // Programming ANDs into what is there.
  std::vector<uint8_t> a(512, 0xF0), b(512, 0x3C), back(1024);
  ASSERT_EQ(NORFW_AutoWrite(a.data(), 0x1000, 1), 1u);
  ASSERT_EQ(NORFW_AutoWrite(b.data(), 0x1000, 1), 1u);
  ASSERT_EQ(NORFW_AutoRead(back.data(), 0x1000, 2), 1u);
  // 0xF0 & 0x3C is 0x30: the second write cannot set bits the first one cleared. Byte 512 belongs
  // to the next block, erased above but never programmed.
  EXPECT_EQ(back[0], 0x30);
  EXPECT_EQ(back[511], 0x30);
  EXPECT_EQ(back[512], 0xFF);
}

TEST_F(Player, RangesOutsideTheImageFail) {
  MakeImage(k8M);
  std::vector<uint8_t> buf(1024, 0);
  // The first of the two blocks fits and the second does not, so the whole call must fail rather
  // than do the part that fits.
  EXPECT_EQ(NORFW_AutoRead(buf.data(), k8M - 512, 2), 0u);
  EXPECT_EQ(NORFW_AutoWrite(buf.data(), k8M - 512, 2), 0u);
  // The last address is inclusive, so k8M is already one byte too far. The next call has its ends
  // reversed.
  EXPECT_EQ(NORFW_SectorErase(0, k8M, 0), 0u);
  EXPECT_EQ(NORFW_SectorErase(0x2000, 0x1000, 0), 0u);
  EXPECT_EQ(NORFW_AutoRead(buf.data(), k8M - 512, 1), 1u);
  auto img = Image();
  EXPECT_EQ(img.size(), k8M);
  // The buffer held zeros when it was offered to the refused write, so any byte let through would
  // show up here as something other than 0xFF.
  EXPECT_TRUE(std::all_of(img.begin(), img.end(), [](uint8_t c) { return c == 0xFF; }));
}

// The image and the log stay open between calls; one replaced, removed or
// made again under the same name must be followed at the next call.
TEST_F(Player, ImageAndLogReplacedBetweenCallsAreFollowed) {
  MakeImage(k8M, 0x00);
  plat::SetEnv("FWPORT_LOG", log_.c_str());
  std::vector<uint8_t> buf(512, 0x55);
  ASSERT_EQ(NORFW_AutoRead(buf.data(), 0, 1), 1u);
  EXPECT_EQ(buf[0], 0x00);
  {
    // A new file renamed over the old one.
    const std::string other = (dir_ / "other.img").string();
    std::vector<char> bytes(k16M, static_cast<char>(0xA5));
    std::ofstream(other, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::filesystem::rename(other, image_);
  }
  // This block lies beyond the end of the old 8 MiB file, so success shows that the size was taken
  // from the new one.
  ASSERT_EQ(NORFW_AutoRead(buf.data(), k16M - 512, 1), 1u);
  EXPECT_EQ(buf[0], 0xA5);
  EXPECT_EQ(Id(), "C84018C8");
  // Erased then programmed in the new file, not in the one it replaced.
  ASSERT_EQ(NORFW_SectorErase(0, 0xFFF, 0), 1u);
  std::vector<uint8_t> zeros(512, 0x0F);
  ASSERT_EQ(NORFW_AutoWrite(zeros.data(), 0, 1), 1u);
  auto img = Image();
  EXPECT_EQ(img.size(), k16M);
  // 0xFF & 0x0F gives 0x0F; without the erase it would be 0xA5 & 0x0F, or 0x05. Byte 4096 is in
  // the next unit and keeps its 0xA5.
  EXPECT_EQ(img[0], 0x0F);
  EXPECT_EQ(img[512], 0xFF);
  EXPECT_EQ(img[4096], 0xA5);
  // Gone, then back.
  std::filesystem::remove(image_);
  char scratch[16];
  EXPECT_EQ(NORFW_CheckDevice(scratch), 0u);
  EXPECT_EQ(NORFW_AutoRead(buf.data(), 0, 1), 0u);
  MakeImage(k8M);
  EXPECT_EQ(NORFW_AutoRead(buf.data(), 0, 1), 1u);
  // A log removed starts again with the next call.
  std::filesystem::remove(log_);
  NORFW_FlashReset();
  EXPECT_EQ(Log(), (std::vector<std::string>{"reset"}));
}

TEST_F(Player, LogLines) {
  MakeImage(k8M);
  plat::SetEnv("FWPORT_LOG", log_.c_str());
  plat::SetEnv("FWPORT_BATTERY", "7");
  char scratch[16];
  uint8_t id[4];
  std::vector<uint8_t> buf(4096, 0);
  NORFW_CheckDevice(scratch);
  NORFW_GetID(id, 4);
  NORFW_SetFlashKind(1);
  NORFW_FlashReset();
  NORFW_AutoRead(buf.data(), 0x40000, 8);
  NORFW_AutoWrite(buf.data(), 0x40000, 8);
  NORFW_SectorErase(0, 0xFFF, 0);
  NORFW_GetBatteryValue(0);
  NORFW_NoticeEOFReady(0);
  NORFW_ExtendedCmd_3(0);
  // k8M is 0x00800000, the first address past the end, so this read supplies the FAIL line.
  NORFW_AutoRead(buf.data(), k8M, 1);
  EXPECT_EQ(Log(), (std::vector<std::string>{"check 1", "id C84017C8", "kind 1", "reset", "read 0x00040000 8",
                                             "write 0x00040000 8", "erase 0x00000000 0x00000fff 0", "battery 0 7",
                                             "eof 0 1", "ext 3 0 1", "read 0x00800000 1 FAIL"}));
}

// The argument 5 does not affect the result; the setting alone does, with 1 when it is unset. The
// final 0 comes from an attached player.
TEST_F(Player, BatteryValuePassesThrough) {
  MakeImage(k8M);
  EXPECT_EQ(NORFW_GetBatteryValue(5), 1u);
  plat::SetEnv("FWPORT_BATTERY", "256");
  EXPECT_EQ(NORFW_GetBatteryValue(5), 256u);
  plat::SetEnv("FWPORT_BATTERY", "0");
  EXPECT_EQ(NORFW_GetBatteryValue(5), 0u);
}

// Each rule against a sequence of mutating calls: which calls succeed and
// what reaches the image.
TEST_F(Player, FaultRules) {
  struct Case {
    const char* rules;
    std::vector<int> expect;  // results of: read, write, erase, write, read, check
  };
  // Rule numbers count from 1. For cut and tear, writes and erases share one count and reads are
  // left out: "cut:2" hits the erase, and "tear:3" hits the second write. Both leave the player
  // unplugged, so the read and check after them fail too, while a read, write or erase rule fails
  // just one call.
  const Case cases[] = {
      {"read:2", {1, 1, 1, 1, 0, 1}},
      {"write:2", {1, 1, 1, 0, 1, 1}},
      {"erase:1", {1, 1, 0, 1, 1, 1}},
      {"cut:2", {1, 1, 0, 0, 0, 0}},
      {"tear:3", {1, 1, 1, 0, 0, 0}},
      {"read:1,write:1", {0, 0, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    MakeImage(k8M, 0x00);
    plat::SetEnv("FWPORT_FAULT", c.rules);
    std::vector<uint8_t> buf(4096, 0xA5), back(512);
    char scratch[16];
    std::vector<int> got;
    got.push_back(static_cast<int>(NORFW_AutoRead(back.data(), 0, 1)));
    got.push_back(static_cast<int>(NORFW_AutoWrite(buf.data(), 0x10000, 1)));
    got.push_back(static_cast<int>(NORFW_SectorErase(0x20000, 0x21FFF, 0)));
    got.push_back(static_cast<int>(NORFW_AutoWrite(buf.data(), 0x20000, 8)));
    got.push_back(static_cast<int>(NORFW_AutoRead(back.data(), 0, 1)));
    got.push_back(static_cast<int>(NORFW_CheckDevice(scratch)));
    EXPECT_EQ(got, c.expect);
    plat::SetEnv("FWPORT_FAULT", nullptr);
    // Setting the variable is not noticed until a call is made; this one makes the player see the
    // rules gone before the next case starts.
    NORFW_CheckDevice(scratch);
  }
}

TEST_F(Player, TearDoesTheFirstHalf) {
  MakeImage(k8M, 0x00);
  plat::SetEnv("FWPORT_FAULT", "tear:1");
  // 0 to 0x3FFF covers four 4 KiB units, so the boundary between erased and untouched lies at
  // 0x2000.
  EXPECT_EQ(NORFW_SectorErase(0, 0x3FFF, 0), 0u);  // 4 units: 2 erased
  auto img = Image();
  EXPECT_EQ(img[0x1FFF], 0xFF);
  EXPECT_EQ(img[0x2000], 0x00);
  plat::SetEnv("FWPORT_FAULT", "tear:1,");  // a new value counts again
  std::vector<uint8_t> data(8 * 512, 0x00);
  MakeImage(k8M, 0xFF);
  EXPECT_EQ(NORFW_AutoWrite(data.data(), 0, 8), 0u);  // 8 blocks: 4 written
  img = Image();
  EXPECT_EQ(img[4 * 512 - 1], 0x00);
  EXPECT_EQ(img[4 * 512], 0xFF);
  // A single block or unit is still torn to one.
  plat::SetEnv("FWPORT_FAULT", "tear:1");
  MakeImage(k8M, 0x00);
  // One unit halves to 0 and is raised to 1, so the unit is erased although the call reports
  // failure.
  EXPECT_EQ(NORFW_SectorErase(0, 0, 0), 0u);
  EXPECT_EQ(Image()[0], 0xFF);
}

TEST_F(Player, CountingRestartsWhenTheRulesChange) {
  MakeImage(k8M);
  std::vector<uint8_t> buf(512);
  plat::SetEnv("FWPORT_FAULT", "read:2");
  EXPECT_EQ(NORFW_AutoRead(buf.data(), 0, 1), 1u);
  plat::SetEnv("FWPORT_FAULT", "read:1");
  // The count starts again at 1 under the new rule, so this read fails. Had the earlier read still
  // counted, it would be number 2 and pass, as the next one does.
  EXPECT_EQ(NORFW_AutoRead(buf.data(), 0, 1), 0u);
  EXPECT_EQ(NORFW_AutoRead(buf.data(), 0, 1), 1u);
  plat::SetEnv("FWPORT_FAULT", "cut:1");
  // The erase is the first mutating call under the new rule and unplugs the player, which is why
  // the read after it fails with no read rule set.
  EXPECT_EQ(NORFW_SectorErase(0, 0, 0), 0u);
  EXPECT_EQ(NORFW_AutoRead(buf.data(), 0, 1), 0u);
  plat::SetEnv("FWPORT_FAULT", nullptr);  // plugged in again
  EXPECT_EQ(NORFW_AutoRead(buf.data(), 0, 1), 1u);
}

}  // namespace
