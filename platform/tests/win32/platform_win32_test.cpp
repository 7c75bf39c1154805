// What the Windows side promises: the ANSI code page, bare DLL names, the
// system's INI reader on the file as named, file attributes, GetTempPathW.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/files.h"
#include "platform/modules.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "platform/testing/test_support.h"
#include "platform/text.h"

namespace {

TEST(WinText, NarrowReplacesWhatTheAnsiCodePageCannotHold) {
  bool replaced = false;
  // No single-byte or common double-byte code page holds both.
  EXPECT_EQ(plat::WideToNarrow(u"a\u4e00\u0e01b", &replaced), "a??b");
  EXPECT_TRUE(replaced);
  // The flag is still true from the first call, so this also shows that a conversion without
  // replacements resets it.
  EXPECT_EQ(plat::WideToNarrow(u"plain.wav", &replaced), "plain.wav");
  EXPECT_FALSE(replaced);
  EXPECT_EQ(plat::NarrowToWide("plain.wav"), u"plain.wav");
}

TEST(WinModules, BareNamesThroughTheSystemSearch) {
  // The folder is dropped and the name stays as it is, with no prefix or new extension.
  EXPECT_EQ(plat::SharedObjectName("dir\\HalviCodec.dll"), "HalviCodec.dll");
  EXPECT_FALSE(plat::Module::LoadByName("NoSuchLibrary.dll", nullptr));
  plat::Module m = plat::Module::LoadByName("Toneshaper.dll", nullptr);
  // The library must be where the system search finds it. Without it the symbol checks mean
  // nothing, so the test stops here.
  ASSERT_TRUE(m);
  EXPECT_NE(m.Symbol("AudioConvert"), nullptr);
  EXPECT_EQ(m.Symbol("AudioConvert@12"), nullptr);  // undecorated only
}

TEST(WinProfile, ReadsTheFileAsNamedNotFromTheWindowsFolder) {
  const std::string dir = plat::testing::MakeTempFolder("td_profile_");
  ASSERT_FALSE(dir.empty());
  // The Windows INI functions look for a name without a folder in the Windows folder, hence the
  // full path.
  const std::string path = dir + "\\eq.ini";
  // The unnamed stream closes at the end of the statement, so the text is in the file before the
  // first read.
  std::ofstream(path) << "[Band1]\nfreqC=160\ngain=-3dB\nx=abc\n";
  EXPECT_EQ(plat::ReadProfileInt("band1", "FREQC", 9999, path), 160);
  EXPECT_EQ(plat::ReadProfileInt("Band1", "gain", 9999, path), -3);
  EXPECT_EQ(plat::ReadProfileInt("Band1", "x", 9999, path), 0);
  EXPECT_EQ(plat::ReadProfileInt("Band1", "missing", 9999, path), 9999);
  EXPECT_EQ(plat::ReadProfileInt("Band1", "gain", 9999, path + ".none"), 9999);
  plat::RemoveFile(path);
  // rmdir without /s removes only an empty folder, so the file has to go first.
  plat::testing::RunProgram({"cmd", "/c", "rmdir", dir});
}

TEST(WinFiles, ReadOnlyAttributeAndCopy) {
  const std::string dir = plat::testing::MakeTempFolder("td_files_");
  ASSERT_FALSE(dir.empty());
  const std::string a = dir + "\\a.bin", b = dir + "\\b.bin";
  ASSERT_TRUE(plat::WriteWholeFile(a, "abc", 3));
  EXPECT_FALSE(plat::IsReadOnly(a));
  // The attribute is set by the system's own tool, so IsReadOnly is checked against something
  // other than this library.
  ASSERT_EQ(plat::testing::RunProgram({"cmd", "/c", "attrib", "+r", a}), 0);
  EXPECT_TRUE(plat::IsReadOnly(a));
  // This must precede the copy and the removal: CopyFileW would carry the attribute over to b, and
  // DeleteFileW refuses a read-only file.
  EXPECT_TRUE(plat::ClearAttributes(a));
  EXPECT_FALSE(plat::IsReadOnly(a));
  EXPECT_TRUE(plat::CopyFileBytes(a, b, true));
  EXPECT_FALSE(plat::CopyFileBytes(a, b, true));  // kept
  EXPECT_EQ(plat::FileSize(b), 3);
  // Both files exist at this point, so the rename has to replace a, and b is gone afterwards.
  EXPECT_TRUE(plat::RenameFile(b, a));  // replaces
  EXPECT_FALSE(plat::FileExists(b));
  plat::RemoveFile(a);
  plat::testing::RunProgram({"cmd", "/c", "rmdir", dir});
}

TEST(WinFiles, TempFolderEndsInASeparator) {
  const std::string t = plat::TempFolder();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back(), '\\');
  EXPECT_TRUE(plat::SetEnv("TD_PLATFORM_TEST", "x"));
  EXPECT_EQ(plat::GetEnv("TD_PLATFORM_TEST"), "x");
  EXPECT_TRUE(plat::SetEnv("TD_PLATFORM_TEST", nullptr));
  // GetEnv gives an empty optional here; a variable set to empty text would still count as
  // present.
  EXPECT_FALSE(plat::GetEnv("TD_PLATFORM_TEST"));
}

}  // namespace
