/*
 * Checks UTF-8 conversion, case folding and path splitting on literal inputs, without touching the
 * file system.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/files.h"
#include "platform/text.h"

namespace {

TEST(Text, Utf16RoundTrip) {
  // The last character lies above U+FFFF, so the trip also covers a surrogate pair and a four-byte
  // UTF-8 sequence.
  std::u16string w = u"B\u00e4r \U0001F43B";
  EXPECT_EQ(plat::Utf8ToWide(plat::WideToUtf8(w)), w);
  EXPECT_EQ(plat::Utf8ToWide("\xff"), u"\ufffd");
}

TEST(Text, CaseFolding) {
  EXPECT_TRUE(plat::EqualsIgnoreCase(std::u16string_view(u"Bear"), std::u16string_view(u"BEAR")));
  EXPECT_TRUE(plat::EqualsIgnoreCase(std::u16string_view(u"\u00c4"), std::u16string_view(u"\u00e4")));
  EXPECT_FALSE(plat::EqualsIgnoreCase(std::u16string_view(u"A"), std::u16string_view(u"B")));
}

TEST(Files, PathPieces) {
  EXPECT_EQ(plat::BaseName("a/b\\c.wav"), "c.wav");
  // The dot belongs to the folder, so the name has no extension.
  EXPECT_EQ(plat::Extension("dir.x/name"), "");
  EXPECT_EQ(plat::Extension("x/y.HXW"), "HXW");
}

}  // namespace
