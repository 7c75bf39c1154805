/*
 * Two files written to a blank flash image come back in order, with the size rounded up to whole
 * 1024-byte clusters.
 */
#include "fat_fixture.h"

namespace fattest {
namespace {

class Smoke : public FlashTest {};

TEST_F(Smoke, CreateWriteSyncAndReadBack) {
  Blank(k8M);
  auto a = Pattern(5000, 1), b = Pattern(1024, 2);
  Populate({{u"Bear", a}, {u"Fox", b}});
  auto files = ReadAll();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, u"Bear");
  EXPECT_EQ(files[0].size, 5120u);
  EXPECT_TRUE(files[0].readOk);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), files[0].data.begin()));
  // Offset 5000 is the first padding byte of the fifth cluster.
  EXPECT_EQ(files[0].data[5000], 0xFF);
  EXPECT_EQ(files[1].data, b);
}

}  // namespace
}  // namespace fattest
