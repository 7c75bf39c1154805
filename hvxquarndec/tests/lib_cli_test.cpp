// The host's mrc commands, run as a user would run them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hvxquarndec.h"
#include "test_util.h"

namespace {

using namespace qtest;

// The status starts at -1 in Taledeck, which none of the expected exit codes (0, 1 and 2) equals.
struct CliResult {
  int status;
  std::string out;
};

using Args = std::vector<std::string>;

// Standard output only; standard error is discarded.
CliResult Taledeck(const Args& args) {
  // The program path comes first, as in argv of main, and the caller's arguments follow it.
  Args argv{TD_BIN_DIR "/" + plat::testing::ExecutableName("taledeck")};
  argv.insert(argv.end(), args.begin(), args.end());
  CliResult r{-1, ""};
  r.status = plat::testing::RunProgram(argv, &r.out, nullptr);
  return r;
}

// Joins the arguments with single spaces, so that a failed case in Errors can be told from the
// others.
std::string Text(const Args& args) {
  std::string text;
  for (const auto& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

const std::string kStream = kShared + "m1_44100_st_128k_ff_music.mrc";

// The 3.004 seconds are 115 frames of 1152 samples: 132480 / 44100 = 3.00408.
TEST(QuarnCli, InfoJson) {
  CliResult r = Taledeck({"mrc", "info", "--json", kStream});
  ASSERT_EQ(r.status, 0);
  for (const char* field : {"\"sample_rate\": 44100", "\"channels\": 2", "\"bit_rate_kbps\": 128",
                            "\"seconds\": 3.004", "\"ab_header\": false"})
    EXPECT_NE(r.out.find(field), std::string::npos) << field << " in " << r.out;
}

// The command and the library call must write the same WAV, byte for byte. The segment from 1000
// to 2000 ms covers 39 frames, and 39 * 1152 / 44100 s gives 1018 ms with the fraction dropped.
TEST(QuarnCli, DecodeAndSegments) {
  TempDir dir;
  ASSERT_EQ(Taledeck({"mrc", "decode", kStream, dir.File("a.wav")}).status, 0);
  ASSERT_EQ(HvxQuarnDec(kStream.c_str(), dir.File("b.wav").c_str(), 1), 1);
  EXPECT_EQ(ReadBytes(dir.File("a.wav")), ReadBytes(dir.File("b.wav")));

  CliResult ab = Taledeck({"mrc", "ab", kStream, "1000", "2000", dir.File("s.ab")});
  ASSERT_EQ(ab.status, 0);
  EXPECT_NE(ab.out.find("39 frames"), std::string::npos) << ab.out;
  EXPECT_NE(Taledeck({"mrc", "info", dir.File("s.ab")}).out.find("A-B segment:  1018 ms"), std::string::npos);

  ASSERT_EQ(Taledeck({"mrc", "decode-ab", dir.File("s.ab"), dir.File("s.wav")}).status, 0);
  auto wav = ReadBytes(dir.File("s.wav"));
  // Each stereo frame holds 2 * 1152 = 2304 samples of two bytes, after a 44-byte WAV header.
  // Offset 22 holds the channel count, 24 the sample rate and 40 the data size.
  ASSERT_EQ(wav.size(), 44u + 2 * 39 * 2304);
  EXPECT_EQ(LE16(wav, 22), 2);
  EXPECT_EQ(LE32(wav, 24), 44100u);
  EXPECT_EQ(LE32(wav, 40), 2u * 39 * 2304);
}

// Status 1 stands for a file that cannot be read, written or used, 2 for bad arguments. Reversed
// times are refused here with 2, although the library itself writes an empty segment for them.
TEST(QuarnCli, Errors) {
  TempDir dir;
  struct Case {
    Args args;
    int status;
  } cases[] = {
      {{"mrc", "info", dir.File("missing.mrc")}, 1},
      {{"mrc", "info", kShared + "empty.mrc"}, 1},
      {{"mrc", "info"}, 2},
      {{"mrc", "decode", kStream}, 2},
      {{"mrc", "decode", kStream, dir.File("no/such.wav")}, 1},
      {{"mrc", "ab", kStream, "2000", "1000", dir.File("x.ab")}, 2},
      {{"mrc", "ab", kStream, "one", "1000", dir.File("x.ab")}, 2},
      {{"mrc", "decode-ab", dir.File("missing.ab"), dir.File("x.wav")}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Taledeck(c.args).status, c.status) << Text(c.args);
  // A failed decode-ab must not leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.wav")));
}

}  // namespace
