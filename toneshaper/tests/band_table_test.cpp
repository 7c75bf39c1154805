/*
 * Checks the band table from both of its sources: settings files written to a temporary folder,
 * and the built-in defaults. The file tests leave out keys or whole sections on purpose, because a
 * gap must still give a table, while an unreadable file must give none.
 */
#include "band_table.h"

#include "wav_fixture.h"

namespace toneshaper {
namespace {

class BandTableTest : public testing::TempDirTest {};

TEST_F(BandTableTest, EveryBandComesFromTheFileAndMissingKeysGive9999) {
  std::string ini = "; equaliser\n";
  for (int i = 1; i <= 10; ++i) {
    ini += "[Band" + std::to_string(i) + "]\n";
    ini += "freqC=" + std::to_string(100 * i) + "\n";
    // Band 5 gets no gain key; the others run from -5 to 4.
    if (i != 5) ini += "gain=" + std::to_string(i - 6) + "\n";
  }
  testing::WriteFile(Path("eq.ini"), ini);
  auto t = BandsFromSettings(Path("eq.ini"));
  ASSERT_TRUE(t);
  for (int i = 1; i <= 10; ++i) {
    const Band& b = (*t)[static_cast<std::size_t>(i - 1)];
    EXPECT_EQ(b.centreFrequency, 100 * i);
    EXPECT_EQ(b.gain, i == 5 ? 9999 : i - 6);
    // The file sets no q: the two end bands have 8, the rest 6.
    EXPECT_EQ(b.q, i == 1 || i == 10 ? 8 : 6);
  }
}

TEST_F(BandTableTest, FrequencyIsUnsignedAndGainSigned) {
  testing::WriteFile(Path("eq.ini"), "[Band2]\nfreqC=-1\ngain=-40\n");
  auto t = BandsFromSettings(Path("eq.ini"));
  ASSERT_TRUE(t);
  // -1 wraps to 2^32 - 1 as an unsigned value.
  EXPECT_EQ((*t)[1].centreFrequency, 4294967295.0);
  EXPECT_EQ((*t)[1].gain, -40);
  EXPECT_EQ((*t)[0].centreFrequency, 9999);
  EXPECT_EQ((*t)[0].gain, 9999);
}

TEST_F(BandTableTest, UnreadableFileIsNoTable) { EXPECT_FALSE(BandsFromSettings(Path("none.ini"))); }

TEST(BandTable, Defaults) {
  const double freq[] = {160, 320, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000};
  const double gain[] = {3, 2, 1, 1, 0, 0, 0, 0, 0, 0};
  BandTable t = DefaultBands();
  for (std::size_t i = 0; i < kBandCount; ++i) {
    EXPECT_EQ(t[i].centreFrequency, freq[i]);
    EXPECT_EQ(t[i].gain, gain[i]);
  }
}

}  // namespace
}  // namespace toneshaper
