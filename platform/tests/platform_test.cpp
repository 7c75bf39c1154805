/*
 * Checks text conversion, path splitting and byte-order helpers against fixed values, the byte
 * orders both while compiling and at run time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/byte_order.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

TEST(Text, Utf16RoundTrip) {
  // The last character lies beyond U+FFFF, so it takes the surrogate pair D83D DC3B.
  std::u16string w = u"B\u00e4r \U0001F43B";
  EXPECT_EQ(plat::Utf8ToWide(plat::WideToUtf8(w)), w);
  // 0xFF never occurs in valid UTF-8 and becomes the replacement character.
  EXPECT_EQ(plat::Utf8ToWide("\xff"), u"\ufffd");
}

TEST(Text, CaseFolding) {
  EXPECT_TRUE(plat::EqualsIgnoreCase(std::u16string_view(u"Bear"), std::u16string_view(u"BEAR")));
  EXPECT_TRUE(plat::EqualsIgnoreCase(std::u16string_view(u"\u00c4"), std::u16string_view(u"\u00e4")));
  EXPECT_FALSE(plat::EqualsIgnoreCase(std::u16string_view(u"A"), std::u16string_view(u"B")));
}

TEST(Files, PathPieces) {
  EXPECT_EQ(plat::BaseName("a/b\\c.wav"), "c.wav");
  // A dot in a folder name starts no extension.
  EXPECT_EQ(plat::Extension("dir.x/name"), "");
  EXPECT_EQ(plat::Extension("x/y.HXW"), "HXW");
}

// Both byte orders on one buffer, at compile time as the decoders use them.
constexpr bool ByteOrdersAgree() {
  std::uint8_t b[4] = {};
  plat::StoreLe32(b, 0x89ABCDEFu);
  if (b[0] != 0xEF || b[3] != 0x89 || plat::LoadLe32(b) != 0x89ABCDEFu) return false;
  // The buffer holds EF CD AB 89, so its upper half reads 0x89AB little-endian and 0xAB89
  // big-endian.
  if (plat::LoadLe16(b + 2) != 0x89AB || plat::LoadBe16(b + 2) != 0xAB89) return false;
  plat::StoreBe16(b, 0x1234);
  plat::StoreLe16(b + 2, 0x1234);
  return b[0] == 0x12 && b[1] == 0x34 && b[2] == 0x34 && b[3] == 0x12;
}
static_assert(ByteOrdersAgree());

// Bytes of 0x80 and above would spoil the higher bits if they were sign-extended.
TEST(ByteOrder, HighBitsSurvive) {
  const std::uint8_t b[4] = {0xFF, 0x80, 0x7F, 0xFE};
  EXPECT_EQ(plat::LoadLe16(b), 0x80FFu);
  EXPECT_EQ(plat::LoadBe16(b), 0xFF80u);
  EXPECT_EQ(plat::LoadLe32(b), 0xFE7F80FFu);
}

}  // namespace
