// Table choice, scale factors, matrixing and window coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "coefficients.h"
#include "frame_decoder.h"
#include "table_choice.h"
#include "test_util.h"
#include "window_table.h"

namespace {

using namespace quarn;

// Pins the decoder's table choice, coefficients and requantiser to known values. Header builds a
// layer 2 frame header in memory, so ChooseTable runs without a stream. The scale factor and
// matrix tests compare picked entries with worked figures, while the window test rebuilds the
// whole table from the shared text file.
FrameHeader Header(std::uint16_t version, int bitRateIndex, int sampleRateIndex, int mode, int modeExt = 0) {
  FrameHeader h;
  h.version = version;
  h.layer = 2;
  h.bitRateIndex = static_cast<std::uint16_t>(bitRateIndex);
  h.sampleRateIndex = static_cast<std::uint16_t>(sampleRateIndex);
  h.mode = static_cast<std::uint16_t>(mode);
  h.modeExtension = static_cast<std::uint16_t>(modeExt);
  return h;
}

TEST(QuarnTableChoice, Rows) {
  struct Case {
    std::uint16_t version;
    int index, rateIndex, mode;
    const AllocTable* table;
    int limit;
  } cases[] = {
      // MPEG-1 by per-channel index and rate (0 44.1, 1 48, 2 32 kHz).
      {kMpeg1, 0, 1, 3, &kHighRateTable, 0},
      {kMpeg1, 1, 1, 3, &kLowRateTable, 8},
      {kMpeg1, 2, 2, 3, &kLowRateTable, 12},
      {kMpeg1, 2, 0, 3, &kLowRateTable, 8},
      {kMpeg1, 2, 3, 3, &kLowRateTable, 8},  // reserved rate as 44.1
      {kMpeg1, 4, 1, 0, &kLowRateTable, 8},   // 64 kbit/s stereo: index 1 per channel
      {kMpeg1, 3, 0, 3, &kHighRateTable, 27},
      {kMpeg1, 5, 2, 0, &kHighRateTable, 27},
      {kMpeg1, 10, 1, 3, &kHighRateTable, 27},
      {kMpeg1, 6, 2, 3, &kHighRateTable, 30},
      {kMpeg1, 10, 0, 0, &kHighRateTable, 30},  // 192 kbit/s stereo at 44.1: per channel 6
      {kMpeg1, 11, 0, 3, &kHighRateTable, 0},
      {kMpeg1, 15, 0, 2, &kHighRateTable, 0},  // dual channel: per channel 11
      // Lower sampling rates.
      {kMpeg2, 8, 0, 3, &kLowSamplingRateTable, 30},
      {kMpeg2, 9, 0, 3, &kExtendedTable, 30},
      {kMpeg2, 14, 0, 3, &kExtendedTable, 32},
      {kMpeg2, 12, 0, 0, &kLowSamplingRateTable, 30},  // stereo: per channel 8
      {kMpeg2, 13, 0, 0, &kExtendedTable, 30},          // stereo: per channel 9
      {kMpeg2, 14, 0, 0, &kExtendedTable, 32},          // stereo: per channel 10
      {kMpeg25, 7, 0, 3, &kLowSamplingRateTable, 30},
      {kMpeg25, 8, 0, 3, &kExtendedTable, 32},
      {kMpeg25, 12, 0, 1, &kExtendedTable, 32},
  };
  for (const auto& c : cases) {
    // Two-channel modes are looked up by the rate per channel, so the same index can select
    // different rows for mono and stereo. Tables are compared by address.
    TableChoice t = ChooseTable(Header(c.version, c.index, c.rateIndex, c.mode), true);
    SCOPED_TRACE(testing::Message() << "version " << c.version << " index " << c.index << " rate " << c.rateIndex
                                    << " mode " << c.mode);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.table, c.table);
    EXPECT_EQ(t.limit, c.limit);
    EXPECT_EQ(t.channels, c.mode == 3 ? 1 : 2);
    // Outside joint stereo the bound equals the limit. Mode 1 is left out because its bound also
    // depends on the mode extension, which JointStereoBound covers.
    if (c.mode != 1) {
      EXPECT_EQ(t.bound, t.limit);
    }
  }
}

TEST(QuarnTableChoice, UndefinedAndUnmasked) {
  // A single MPEG-1 channel has no row from index 12 up, although Rows accepts index 15 for two
  // channels, where it counts as 11 per channel.
  for (int index = 12; index <= 15; ++index) EXPECT_FALSE(ChooseTable(Header(kMpeg1, index, 0, 3), true).ok);
  // The flag decides about the extended table: with true, as in Rows, this same header selects
  // kExtendedTable.
  TableChoice plain = ChooseTable(Header(kMpeg2, 14, 0, 3), false);
  ASSERT_TRUE(plain.ok);
  EXPECT_EQ(plain.table, &kLowSamplingRateTable);
  EXPECT_FALSE(ChooseTable(Header(kMpeg25, 3, 0, 3), false).ok);
}

TEST(QuarnTableChoice, JointStereoBound) {
  // For layer 2 the bound is 4 * (modeExt + 1), cut to the table's limit. Extension 2 gives 12,
  // but a limit of 8 brings it down to 8.
  struct Case {
    int layer, modeExt, index, rateIndex, bound;
  } cases[] = {
      {2, 0, 10, 1, 4},  {2, 1, 10, 1, 8}, {2, 2, 10, 1, 12}, {2, 3, 10, 1, 16},
      {3, 0, 10, 1, 0},  {3, 3, 10, 1, 16}, {1, 1, 10, 1, 8},
      {2, 2, 4, 1, 8},   // bound 12 above the limit 8 of 48 kHz at 64 kbit/s
      {2, 3, 4, 2, 12},  // 32 kHz: limit 12
  };
  for (const auto& c : cases) {
    FrameHeader h = Header(kMpeg1, c.index, c.rateIndex, 1, c.modeExt);
    h.layer = static_cast<std::uint16_t>(c.layer);
    TableChoice t = ChooseTable(h, true);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.bound, c.bound) << "layer " << c.layer << " modext " << c.modeExt;
  }
}

TEST(QuarnTableChoice, BadLayerPrintsMessage) {
  FrameHeader h = Header(kMpeg1, 10, 1, 1, 3);
  h.layer = 4;  // layer field 0
  testing::internal::CaptureStderr();
  // The bad layer must be reported on standard error with both values and also make the choice
  // fail, so a caller has to test ok before using the table.
  TableChoice t = ChooseTable(h, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "js_bound bad layer/modext (4/3)\n");
  EXPECT_FALSE(t.ok);
}

TEST(QuarnCoefficients, ScaleFactors) {
  const auto& sf = ScaleFactors();
  // Three index steps halve the factor. Index 3 is 16384, so index 0 would be 32768 and is held at
  // 32767 to fit 16 bits.
  EXPECT_EQ(sf[0], 32767);
  EXPECT_EQ(sf[1], 26008);
  EXPECT_EQ(sf[3], 16384);
  EXPECT_EQ(sf[16], 814);
  EXPECT_EQ(sf[48], 1);  // exactly one half
  EXPECT_EQ(sf[62], 0);
  EXPECT_EQ(sf[63], 0);
  for (int i = 1; i < 63; ++i) EXPECT_LE(sf[i], sf[i - 1]);
}

TEST(QuarnCoefficients, Matrixing) {
  const auto& me = MatrixEven();
  const auto& mo = MatrixOdd();
  // Entries are cos(n (2k + 1) pi / 64) times 32768. In this row n is 64, which gives an odd
  // multiple of pi for each k, hence exactly -1.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(me[8][k], -32768);
  EXPECT_EQ(me[0][0], 23170);   // n = 16: cos(pi / 4)
  EXPECT_EQ(mo[0][0], 22006);   // n = 17
  EXPECT_EQ(me[15][15], 25330);  // n = 50
  EXPECT_EQ(mo[15][0], -24279);  // n = 49
}

TEST(QuarnWindow, MatchesSharedTableInOrderOfUse) {
  std::ifstream in(qtest::kShared + "synthesis_window.txt");
  std::string line;
  std::vector<long> d;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') d.push_back(std::lround(std::stod(line) * 16384));
  ASSERT_EQ(d.size(), 512u);
  std::vector<long> w;
  // The order is an even and an odd history term for each n, sample by sample: 16 values for
  // sample 0, 15 * 16 for samples 1 to 15, 8 for sample 16 and 15 * 16 for the rest, 504 in all.
  for (int n = 0; n < 8; ++n) w.insert(w.end(), {d[64 * n], d[64 * n + 32]});
  for (int j = 1; j < 16; ++j)
    for (int n = 0; n < 8; ++n) w.insert(w.end(), {d[64 * n + j], d[64 * n + 32 + j]});
  // Sample 16 uses the odd term alone, so it has one value per n instead of a pair.
  for (int n = 0; n < 8; ++n) w.push_back(d[64 * n + 48]);
  for (int j = 17; j < 32; ++j)
    for (int n = 0; n < 8; ++n) w.insert(w.end(), {-d[64 * n + j], d[64 * n + 32 + j]});
  ASSERT_EQ(w.size(), static_cast<std::size_t>(kWindowSize));
  for (int i = 0; i < kWindowSize; ++i) EXPECT_EQ(kWindow[i], w[i]) << i;
  const std::int16_t sample0[16] = {0, -7, 53, -115, 509, -1288, 1643, -9372, 18760, 9372, 1643, 1288, 509, 115, 53, 7};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(kWindow[i], sample0[i]);
}

// In class 17 the value is the code less 32767, so code 65535 would give 32768 and wraps to
// -32768. With 3 levels the outer codes lie two thirds of 32768 from zero, which is 21845.
TEST(QuarnRequantise, ClassesAndInvalidCodes) {
  struct Case {
    std::uint32_t code;
    int cls;
    std::int16_t value;
  } cases[] = {
      {0, 1, -21845}, {1, 1, 0}, {2, 1, 21845},     // 3 levels
      {0, 2, -26214}, {2, 2, 0}, {4, 2, 26214},     // 5 levels
      {3, 3, 0},      {0, 3, -28088},               // 7 levels
      {7, 3, 28086},                                // the unused top code wraps
      {0, 17, -32767}, {32767, 17, 0}, {32768, 17, 1}, {65535, 17, -32768},
  };
  for (const auto& c : cases) EXPECT_EQ(Requantise(c.code, c.cls), c.value) << c.code << " class " << c.cls;
}

}  // namespace
