/*
 * Writes small ini texts to a temporary folder and checks what cli::CheckEqualiserFile says about
 * each. An empty answer means the file was accepted; otherwise the answer has to contain the
 * fragment named in the case.
 */
#include "cli/eq_settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testkit/test_audio.h"

namespace {

// Bands(2) yields freqC 100 and 200, both with gain 1. Numbering starts at [Band1], so a case can
// put its own [Band10] behind Bands(9).
std::string Bands(int count, const std::string& last = "") {
  std::string s;
  for (int b = 1; b <= count; ++b) s += "[Band" + std::to_string(b) + "]\nfreqC=" + std::to_string(100 * b) + "\ngain=1\n";
  return s + last;
}

TEST(EqSettings, NamesTheFirstMissingOrOutOfRangeKey) {
  testkit::TempDir dir;
  struct Case {
    std::string text;
    std::string expect;  // part of the error; empty: accepted
  } cases[] = {
      {Bands(10), ""},
      {"; comment\n" + Bands(10), ""},
      {"", "[Band1] has no freqC"},
      {Bands(2), "[Band3] has no freqC"},
      {Bands(9) + "[Band10]\nfreqC=4000\n", "[Band10] has no gain"},
      {Bands(9) + "[Band10]\nfreqC=8000\ngain=0\n", "[Band10] freqC=8000 is outside 20 to 7999 Hz"},
      {Bands(9) + "[Band10]\nfreqC=4000\ngain=-25\n", "[Band10] gain=-25 is outside -24 to 24 dB"},
      {Bands(9) + "[Band10]\nfreqC=loud\ngain=0\n", "freqC=0 is outside"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir.File("eq" + std::to_string(n++) + ".ini");
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // it is checked.
    std::ofstream(path) << c.text;
    const std::string error = cli::CheckEqualiserFile(path);
    if (c.expect.empty())
      EXPECT_EQ(error, "") << c.text;
    else
      EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
  EXPECT_NE(cli::CheckEqualiserFile(dir.File("missing.ini")).find("cannot read"), std::string::npos);
}

}  // namespace
