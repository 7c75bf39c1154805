// The host's flash commands against images made through the library.
#include <functional>
#include <initializer_list>

#include "fat_fixture.h"

namespace fattest {
namespace {

// Runs the taledeck program as a child process on the fixture's image file, then judges it by exit
// status, printed text and the bytes left in the image. The tests prepare that image through the
// library (Populate) or by hand (WriteRawTable, SetImage), so the command and the library must
// agree on the table's form. Status 0 is success, 1 a command that failed or found a fault, and 2
// an unusable chip or size argument.
class FlashCommands : public FlashTest {
 protected:
  // Runs taledeck with the image; returns the exit status, stdout in out.
  int Run(std::initializer_list<std::string> args, std::string* out = nullptr) {
    std::vector<std::string> argv{TD_BIN_DIR "/" + plat::testing::ExecutableName("taledeck"), "--image", image_};
    argv.insert(argv.end(), args);
    std::string text;
    const int status = plat::testing::RunProgram(argv, &text, nullptr);
    // Replaces the text whatever the status, so a failed expectation prints this run's output and
    // not an earlier one's.
    if (out) *out = text;
    return status;
  }
};

TEST_F(FlashCommands, CreateInfoDefrag) {
  std::string out;
  ASSERT_EQ(Run({"flash", "create", "--chip", "GD25Q127C"}, &out), 0);
  auto img = Image();
  EXPECT_EQ(img.size(), 16u << 20);
  EXPECT_TRUE(std::all_of(img.begin(), img.end(), [](uint8_t c) { return c == 0xFF; }));
  EXPECT_EQ(Run({"flash", "create"}), 1);  // an existing image is kept
  EXPECT_EQ(Image().size(), 16u << 20);
  EXPECT_EQ(Run({"flash", "create", "--chip", "NOPE"}), 2);
  // A size instead of a chip; other sizes are refused naming the ones taken.
  ASSERT_EQ(Run({"flash", "create", "--size", "8MiB", "--force", "--json"}, &out), 0);
  EXPECT_NE(out.find("\"chip\": \"GD25Q64\", \"jedec\": \"C84017C8\", \"capacity\": 8388608"), std::string::npos) << out;
  EXPECT_EQ(Image().size(), 8u << 20);
  EXPECT_EQ(Run({"flash", "create", "--size", "4M", "--force"}, &out), 2);
  EXPECT_EQ(Run({"flash", "create", "--size", "8M", "--chip", "GD25Q127C", "--force"}), 2);
  ASSERT_EQ(Run({"flash", "create", "--size", "16M", "--force"}), 0);

  // Set directly because Blank would overwrite the image that the command just created.
  // FWPORT_JEDEC is still unset from SetUp, as k16M needs.
  chip_ = k16M;
  Populate({{u"X", Pattern(1024, 9)}, {u"Bear", Pattern(5000, 1)}, {u"Fox", Pattern(2048, 2)}});
  Populate({});  // nothing new
  ASSERT_EQ(Run({"flash", "info", "--json"}, &out), 0);
  EXPECT_NE(out.find("\"chip\": \"GD25Q127C\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"title\": \"Bear\", \"size\": 5120, \"clusters\": 5, \"empty\": false}"), std::string::npos) << out;
  // The data area holds 16128 clusters of 1024 bytes, and X, Bear and Fox take 1 + 5 + 2 = 8 of
  // them.
  EXPECT_NE(out.find("\"free_clusters\": 16120"), std::string::npos) << out;
  // No two files share a sector: 1, 2 and 1 sectors are taken out of 4032.
  EXPECT_NE(out.find("\"free_sectors\": 4028"), std::string::npos) << out;
  ASSERT_EQ(Run({"flash", "info"}, &out), 0);
  EXPECT_NE(out.find("Fox"), std::string::npos);
  EXPECT_EQ(Run({"flash", "check"}, &out), 0) << out;

  ASSERT_EQ(Run({"flash", "defrag"}, &out), 0);
  auto files = ReadAll();
  ASSERT_EQ(files.size(), 3u);
  // X keeps the first sector, clusters 0 to 3, to itself, so Bear starts at 4 and its fifth
  // cluster falls in the next sector.
  EXPECT_EQ(Table().chains[1], (std::vector<uint16_t>{4, 5, 6, 7, 8}));
  auto bear = Pattern(5000, 1);
  EXPECT_TRUE(std::equal(bear.begin(), bear.end(), files[1].data.begin()));
}

TEST_F(FlashCommands, CheckReportsEveryFault) {
  Blank(k8M);
  // An 8 MiB chip has 7936 clusters, so 9000 lies past the end. Both faults must come out of one
  // run.
  WriteRawTable({{u"Far", {1, 9000}}, {u"First", {2, 3}}, {u"Second", {4, 2}}});
  std::string out;
  EXPECT_EQ(Run({"flash", "check", "--json"}, &out), 1);
  EXPECT_NE(out.find("cluster 9000 is outside the data area"), std::string::npos) << out;
  EXPECT_NE(out.find("cluster 2 is used by 'First' and 'Second'"), std::string::npos) << out;

  // A count of 65535 would need a directory of 32 * 65536 bytes, 2 MiB, while chains must end
  // below 64 KiB.
  WriteRawTable({{u"A", {1}}}, 0xFFFF);
  EXPECT_EQ(Run({"flash", "check"}, &out), 1);
  EXPECT_NE(out.find("directory would pass the chain area"), std::string::npos) << out;
  EXPECT_EQ(Run({"flash", "info"}), 1);
  EXPECT_EQ(Run({"flash", "defrag"}), 1);

  std::filesystem::remove(image_);
  EXPECT_EQ(Run({"flash", "info"}), 1);
}

TEST_F(FlashCommands, CreateForceKeepsAnImageItCannotReplace) {
  Blank(k8M);
  Populate({{u"Bear", Pattern(5000, 1)}});
  const auto before = Image();
  std::filesystem::permissions(image_, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  EXPECT_EQ(Run({"flash", "create", "--force"}), 1);
  // Write permission returns before the second create, which must succeed on the same file.
  std::filesystem::permissions(image_, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  EXPECT_TRUE(Image() == before);
  EXPECT_EQ(Run({"flash", "create", "--force", "--chip", "GD25Q127C"}), 0);
  EXPECT_EQ(Image().size(), 16u << 20);
}

// Damage that a failed change leaves, each named and each exit status 1;
// a blank image and a whole table pass.
TEST_F(FlashCommands, CheckIsHonestAboutLostTables) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    int status;
    const char* text;
  };
  const auto fill = [](size_t from, size_t to) {
    // Captures by value because the returned function runs after fill has returned.
    return [from, to](std::vector<uint8_t>& img) {
      uint32_t x = 12345;
      // The fixed start value gives the same bytes on each run. The top byte is taken because the
      // low bits of such a generator repeat after short periods.
      for (size_t i = from; i < to; ++i) img[i] = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    };
  };
  const Case cases[] = {
      {"whole table", [](std::vector<uint8_t>&) {}, 0, "file table consistent: 2 files"},
      {"table erased, stories still there", [](std::vector<uint8_t>& img) { std::fill_n(img.begin(), kSector, 0xFF); },
       1, "no readable file table, but the data area holds data"},
      {"random bytes", fill(0, 8u << 20), 1, "not blank (random or foreign data)"},
      {"data area erased under the table",
       [](std::vector<uint8_t>& img) { std::fill(img.begin() + kDataStart, img.end(), 0xFF); }, 1,
       "'Bear': every byte of its data is erased"},
      {"blank image", [](std::vector<uint8_t>& img) { std::fill(img.begin(), img.end(), 0xFF); }, 0,
       "no file table (blank flash)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new image and table, so damage does not add up.
    Blank(k8M);
    Populate({{u"Bear", Pattern(5000, 1)}, {u"Fox", Pattern(2048, 2)}});
    auto img = Image();
    c.damage(img);
    SetImage(img);
    std::string out;
    EXPECT_EQ(Run({"flash", "check"}, &out), c.status) << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace fattest
