#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/files.h"
#include "platform/modules.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace {

TEST(Text, Utf16RoundTrip) {
  std::u16string w = u"B\u00e4r \U0001F43B";
  EXPECT_EQ(plat::Utf8ToWide(plat::WideToUtf8(w)), w);
  EXPECT_EQ(plat::Utf8ToWide("\xff"), u"\ufffd");
}

TEST(Text, NarrowReplacesWhatCLocaleCannotHold) {
  bool replaced = false;
  EXPECT_EQ(plat::WideToNarrow(u"a\u00e4b", &replaced), "a?b");
  EXPECT_TRUE(replaced);
}

TEST(Text, CaseFolding) {
  EXPECT_TRUE(plat::EqualsIgnoreCase(std::u16string_view(u"Bear"), std::u16string_view(u"BEAR")));
  EXPECT_TRUE(plat::EqualsIgnoreCase(std::u16string_view(u"\u00c4"), std::u16string_view(u"\u00e4")));
  EXPECT_FALSE(plat::EqualsIgnoreCase(std::u16string_view(u"A"), std::u16string_view(u"B")));
}

TEST(Modules, WindowsNameMapsToSharedObject) {
  EXPECT_EQ(plat::SharedObjectName("HalviCodec.dll"), "libHalviCodec.so");
  EXPECT_EQ(plat::SharedObjectName("HvxQuarnEnc.DLL"), "libHvxQuarnEnc.so");
  EXPECT_FALSE(plat::Module::LoadByName("NoSuchLibrary.dll", nullptr));
}

TEST(Profile, ReadsLikeTheWindowsReader) {
  std::string path = plat::TempFolder() + "td_profile_test.ini";
  {
    std::ofstream f(path);
    f << "; comment\n[ Band1 ]\n  FreqC = 160\ngain= -3dB\nempty=\nx=abc\n[other]\ngain=7\n";
  }
  EXPECT_EQ(plat::ReadProfileInt("band1", "freqc", 9999, path), 160);
  EXPECT_EQ(plat::ReadProfileInt("BAND1", "gain", 9999, path), -3);
  EXPECT_EQ(plat::ReadProfileInt("band1", "empty", 9999, path), 0);
  EXPECT_EQ(plat::ReadProfileInt("band1", "x", 9999, path), 0);
  EXPECT_EQ(plat::ReadProfileInt("band1", "missing", 9999, path), 9999);
  EXPECT_EQ(plat::ReadProfileInt("other", "gain", 9999, path), 7);
  EXPECT_EQ(plat::ReadProfileInt("band1", "gain", 9999, path + ".none"), 9999);
  plat::RemoveFile(path);
}

TEST(Files, PathPieces) {
  EXPECT_EQ(plat::BaseName("a/b\\c.wav"), "c.wav");
  EXPECT_EQ(plat::Extension("dir.x/name"), "");
  EXPECT_EQ(plat::Extension("x/y.HXW"), "HXW");
  ::setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(plat::TempFolder(), "/var/tmp/");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(plat::TempFolder(), "/tmp/");
}

}  // namespace
