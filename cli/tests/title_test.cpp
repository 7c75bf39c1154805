#include "cli/title.h"

#include <gtest/gtest.h>

namespace {

TEST(Title, CutsAtWholeCharactersAndRefusesWhatBreaksTheList) {
  struct Case {
    const char* in;
    const char* stored;  // nullptr: refused
    bool cut;
  } cases[] = {
      {"Bear", "Bear", false},
      {"ABCDEFGHIJKLMN", "ABCDEFGHIJKLMN", false},
      {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMN", true},
      // Each bear takes two units: after "a" six fit, the seventh would be split.
      {"a\xF0\x9F\x90\xBB\xF0\x9F\x90\xBB\xF0\x9F\x90\xBB\xF0\x9F\x90\xBB\xF0\x9F\x90\xBB\xF0\x9F\x90\xBB\xF0\x9F\x90\xBB",
       "a\xF0\x9F\x90\xBB\xF0\x9F\x90\xBB\xF0\x9F\x90\xBB\xF0\x9F\x90\xBB\xF0\x9F\x90\xBB\xF0\x9F\x90\xBB", true},
      {"B\xC3\xA4r und Fuchs!!!!!!", "B\xC3\xA4r und Fuchs!", true},
      {"tab\there", nullptr, false},
      {"two\nlines", nullptr, false},
      {"del\x7F", nullptr, false},
      {"a/b", nullptr, false},
      {"", nullptr, false},
      {"..", nullptr, false},
      {"bad\xC3", nullptr, false},
      {"\xED\xA0\x80", nullptr, false},  // an encoded surrogate
  };
  for (const Case& c : cases) {
    const cli::Title t = cli::MakeTitle(c.in);
    if (!c.stored) {
      EXPECT_FALSE(t.error.empty()) << c.in;
      continue;
    }
    EXPECT_EQ(t.error, "") << c.in;
    EXPECT_EQ(t.utf8, c.stored);
    EXPECT_EQ(t.cut, c.cut) << c.in;
  }
}

TEST(Title, DisplayWidthCountsColumns) {
  EXPECT_EQ(cli::DisplayWidth("Bear"), 4u);
  EXPECT_EQ(cli::DisplayWidth("B\xC3\xA4r"), 3u);                  // ä is one column
  EXPECT_EQ(cli::DisplayWidth("\xE7\x86\x8A"), 2u);                // 熊 is wide
  EXPECT_EQ(cli::DisplayWidth("\xF0\x9F\x90\xBB"), 2u);            // the emoji is wide
  EXPECT_EQ(cli::DisplayWidth("e\xCC\x81"), 1u);                   // e + combining acute
  EXPECT_EQ(cli::PadToWidth("\xE7\x86\x8A", 4), "\xE7\x86\x8A  ");
  EXPECT_EQ(cli::PadToWidth("toolong", 3), "toolong");
}

}  // namespace
