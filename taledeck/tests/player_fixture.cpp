/*
 * Gives each test its own flash image and current directory, and reaches the image by two routes.
 * Seed and Stories open a handle of their own on the file table, while ReleaseTable goes through
 * open_fat to make the library drop the table it keeps open. The environment variables choose the
 * image and the faults, so SetUp and TearDown clear them around each test.
 */
#include "taledeck/tests/player_fixture.h"

#include <algorithm>
#include <array>
#include <fstream>

#include "platform/testing/test_support.h"
#include "platform/text.h"
#include "taledeck/taledeck.h"
#include "platform/system.h"
#include "taledeck/taledeck_layout.h"

namespace fs = std::filesystem;

namespace player {
namespace {

HVC208_FAT_HANDLE OpenOwn() {
  std::array<std::uint8_t, 16> scratch{};
  EXPECT_EQ(HVC208_FAT_CheckDevice(scratch.data()) & 0xFF, 1u);
  return HVC208_FAT_OpenFAT(0, TaleDeckFlashKinds, TALEDECK_FLASH_KIND_COUNT, TALEDECK_DATA_START, TALEDECK_CLUSTER_SIZE);
}

}  // namespace

void PrintTo(const Story& s, std::ostream* os) {
  std::size_t sum = 0;
  // The hash depends on byte order: {1, 2} gives 1 * 31 + 2 = 33, {2, 1} gives 63.
  for (auto b : s.data) sum = sum * 31 + b;
  *os << "{" << plat::WideToUtf8(s.name) << ", " << s.data.size() << " bytes, hash " << sum << "}";
}

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> d(size);
  // i * 7 alone repeats every 256 bytes; i >> 9 shifts each 512-byte block. With seed 1, offset 0
  // holds 31 and offset 512 holds 32, so swapped blocks are noticed.
  for (std::size_t i = 0; i < size; ++i) d[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + (i >> 9));
  return d;
}

void PlayerTest::SetUp() {
  plat::SetEnv("FWPORT_FAULT", nullptr);
  plat::SetEnv("FWPORT_LOG", nullptr);
  plat::SetEnv("FWPORT_JEDEC", nullptr);
  plat::SetEnv("FWPORT_BATTERY", nullptr);
  dir_ = plat::testing::MakeTempFolder(std::string("td_player_") +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_");
  ASSERT_FALSE(dir_.empty());
  old_ = fs::current_path();
  fs::current_path(dir_);
  image_ = (dir_ / "player.img").string();
  MakeImage(8u << 20);
  plat::SetEnv("FWPORT_IMAGE", image_.c_str());
}

void PlayerTest::TearDown() {
  plat::SetEnv("FWPORT_FAULT", nullptr);
  plat::SetEnv("FWPORT_LOG", nullptr);
  plat::SetEnv("FWPORT_JEDEC", nullptr);
  plat::SetEnv("FWPORT_BATTERY", nullptr);
  // Comes after the faults are cleared and before the folder goes, so the library closes its table
  // undisturbed while the image still exists.
  ReleaseTable();
  fs::current_path(old_);
  plat::testing::RemoveFolder(dir_.string());
}

void PlayerTest::MakeImage(std::size_t bytes) {
  std::ofstream f(image_, std::ios::binary | std::ios::trunc);
  // Erased flash reads as 0xFF, so this is a blank chip.
  const std::string blank(bytes, '\xFF');
  f.write(blank.data(), static_cast<std::streamsize>(blank.size()));
}

void PlayerTest::ReleaseTable() {
  plat::SetEnv("FWPORT_IMAGE", nullptr);
  std::uint32_t total, used;
  FileInfo* first;
  // The result is ignored: with no image the open fails, but it closes the previous table first.
  open_fat(&total, &used, &first);
  plat::SetEnv("FWPORT_IMAGE", image_.c_str());
}

void PlayerTest::Seed(const std::vector<Story>& stories) {
  HVC208_FAT_HANDLE h = OpenOwn();
  ASSERT_NE(h, nullptr);
  HVC208_FAT_SetHardwareParameter(h, 0xFFFF, 0xFFFF, 0xFFFF);
  // Sized once and never grown, because the records link to each other by address.
  std::vector<FileInfo> nodes(stories.size());
  for (std::size_t i = 0; i < stories.size(); ++i) {
    nodes[i].size = static_cast<std::uint32_t>(stories[i].data.size());
    std::copy_n(stories[i].name.begin(), std::min<std::size_t>(stories[i].name.size(), 14), nodes[i].name);
    nodes[i].next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
  }
  // Must precede the data writes: accepting the list fills in each record's `file`, which they
  // pass on.
  ASSERT_EQ(HVC208_FAT_SetFileInfo(h, nodes.empty() ? nullptr : nodes.data()), 0u);
  for (std::size_t i = 0; i < stories.size(); ++i)
    ASSERT_EQ(HVC208_FAT_WriteFileData(h, nodes[i].file, stories[i].data.data(), nodes[i].size, nullptr), 0u);
  ASSERT_EQ(HVC208_FAT_Sync(h), 0u);
  HVC208_FAT_CloseFAT(h);
}

std::vector<Story> PlayerTest::Stories() {
  std::vector<Story> out;
  HVC208_FAT_HANDLE h = OpenOwn();
  if (!h) return out;
  FileInfo* head = nullptr;
  HVC208_FAT_GetFileInfo(h, &head);
  for (FileInfo* r = head; r; r = r->next) {
    Story s;
    s.name.assign(r->name, std::find(r->name, r->name + 15, u'\0'));
    s.data.resize(r->size);
    // Goes in as the room in the buffer.
    std::uint32_t length = r->size;
    EXPECT_EQ(HVC208_FAT_ReadFileData(h, r->file, s.data.data(), &length, nullptr), 0u);
    out.push_back(std::move(s));
  }
  HVC208_FAT_FreeFileInfo(h, head);
  HVC208_FAT_CloseFAT(h);
  return out;
}

std::vector<std::u16string> PlayerTest::Names() {
  std::vector<std::u16string> names;
  for (auto& s : Stories()) names.push_back(s.name);
  return names;
}

std::string PlayerTest::WriteFile(const std::string& name, const std::vector<std::uint8_t>& data) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return name;
}

}  // namespace player
