// The synthesis filter bank against a plain transcription of its
// definition: 16 history blocks shifted each time, every product written
// out with the coefficients taken straight from the shared window table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "coefficients.h"
#include "synthesis.h"
#include "test_util.h"

namespace {

using namespace quarn;

// Checks the fast synthesis implementations against a slow reference, sample for sample and with
// no tolerance. The reference loads its window from the shared text file but takes its matrix from
// the library, so the comparison covers arithmetic and history, not matrix values. Both sides get
// the same seeded blocks and carry their own history forward, so a wrong history update shows in
// later blocks.
std::int16_t Sat(std::int32_t v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

struct PlainSynthesis {
  std::int16_t h[16][32] = {};
  long d[512];

  PlainSynthesis() {
    const std::string path = qtest::kShared + "synthesis_window.txt";
    std::ifstream in(path);
    std::string line;
    int i = 0;
    while (std::getline(in, line) && i < 512)
      if (!line.empty() && line[0] != '#') d[i++] = std::lround(std::stod(line) * 16384);
    // Fewer than 512 values would leave the end of d unset, so a short or absent file stops the
    // test here.
    if (i < 512) throw td::test::MissingTestData(path);
  }

  void Block(const std::int16_t x[32], std::int16_t out[32]) {
    // Row 0 is the newest block and row 15 falls out. The ranges overlap, hence memmove; row 0 is
    // refilled below.
    std::memmove(h[1], h[0], sizeof h[0] * 15);
    std::int16_t a[16], b[16];
    for (int k = 0; k < 16; ++k) {
      // The cast wraps and does not saturate: 32767 + 32767 = 65534 becomes -2.
      a[k] = static_cast<std::int16_t>(x[k] + x[31 - k]);
      b[k] = static_cast<std::int16_t>(x[k] - x[31 - k]);
    }
    for (int j = 0; j < 16; ++j) {
      std::uint32_t se = 0, so = 0;
      for (int k = 0; k < 16; ++k) {
        // Sixteen products of up to 2^30 can pass 32 bits, so the sum is unsigned, where wrapping
        // is defined.
        se += static_cast<std::uint32_t>(a[k] * MatrixEven()[j][k]);
        so += static_cast<std::uint32_t>(b[k] * MatrixOdd()[j][k]);
      }
      h[0][2 * j] = Sat(static_cast<std::int32_t>(se) >> 15);
      h[0][2 * j + 1] = Sat(static_cast<std::int32_t>(so) >> 15);
    }
    for (int j = 0; j < 32; ++j) {
      std::uint32_t s = 0;
      for (int n = 0; n < 8; ++n) {
        long e = 0, o = 0;
        // Sample 0 needs its own case, as the index 32 - j would be 32, past the end of the row.
        if (j == 0) {
          e = h[2 * n][0] * d[64 * n];
          o = -h[2 * n + 1][0] * d[64 * n + 32];
        } else if (j < 16) {
          e = h[2 * n][j] * d[64 * n + j];
          o = h[2 * n + 1][32 - j] * d[64 * n + 32 + j];
        } else if (j == 16) {
          o = h[2 * n + 1][16] * d[64 * n + 48];
        } else {
          e = h[2 * n][32 - j] * -d[64 * n + j];
          o = h[2 * n + 1][j] * d[64 * n + 32 + j];
        }
        s += static_cast<std::uint32_t>(e) + static_cast<std::uint32_t>(o);
      }
      // The window is scaled by 2^14 but the shift is 13, which doubles the result: a sum of 8192
      // gives 1.
      out[j] = Sat(static_cast<std::int32_t>(s) >> 13);
    }
  }
};

using Synthesize = void (*)(SynthesisHistory&, const std::int16_t*, std::int16_t*);

class QuarnSynthesis : public ::testing::TestWithParam<Synthesize> {};

TEST_P(QuarnSynthesis, MatchesPlainDefinition) {
  if (GetParam() == &SynthesizeBlockAvx2 && !HaveAvx2()) GTEST_SKIP() << "no 256-bit vectors here";
  std::mt19937 rng(7);
  PlainSynthesis plain;
  SynthesisHistory history;
  history.Clear();
  for (int block = 0; block < 400; ++block) {
    std::int16_t x[32];
    // Quiet, loud and extreme blocks: the extremes wrap the 16-bit sums
    // and saturate the outputs.
    int kind = block % 4;
    for (auto& v : x) {
      if (kind == 0) {
        v = static_cast<std::int16_t>(static_cast<int>(rng() % 2001) - 1000);
      } else if (kind == 3) {
        v = (rng() & 1) ? 32767 : -32768;
      } else {
        v = static_cast<std::int16_t>(rng());
      }
    }
    std::int16_t want[32], got[32];
    plain.Block(x, want);
    GetParam()(history, x, got);
    for (int j = 0; j < 32; ++j) ASSERT_EQ(got[j], want[j]) << "block " << block << " sample " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(Implementations, QuarnSynthesis,
                         ::testing::Values(&SynthesizeBlockBase, &SynthesizeBlockAvx2),
                         [](const ::testing::TestParamInfo<Synthesize>& info) {
                           return std::string(info.param == &SynthesizeBlockAvx2 ? "Avx2" : "Base");
                         });

TEST(QuarnSynthesisHistory, ClearedHistoryGivesSilence) {
  SynthesisHistory history;
  history.Clear();
  std::int16_t x[32] = {}, out[32];
  // This input leaves non-zero history, so the silence checked below depends on the second Clear.
  x[3] = 12000;
  SynthesizeBlock(history, x, out);
  history.Clear();
  std::memset(x, 0, sizeof x);
  SynthesizeBlock(history, x, out);
  for (auto v : out) EXPECT_EQ(v, 0);
}

}  // namespace
