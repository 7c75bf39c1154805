// What the Windows side promises: the ANSI code page, bare DLL names, the
// system's INI reader on the file as named, file attributes, GetTempPathW.
#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <fstream>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "platform/testing/test_support.h"
#include "platform/text.h"

namespace {

// One flag serves both calls, so the test shows that WideToNarrow clears it as well as sets it: it
// is true after the first string and has to be false again after "plain.wav".
TEST(WinText, NarrowReplacesWhatTheAnsiCodePageCannotHold) {
  bool replaced = false;
  // No single-byte or common double-byte code page holds both.
  EXPECT_EQ(plat::WideToNarrow(u"a\u4e00\u0e01b", &replaced), "a??b");
  EXPECT_TRUE(replaced);
  EXPECT_EQ(plat::WideToNarrow(u"plain.wav", &replaced), "plain.wav");
  EXPECT_FALSE(replaced);
  EXPECT_EQ(plat::NarrowToWide("plain.wav"), u"plain.wav");
}

TEST(WinText, NoBestFitLookAlikes) {
  // U+0101 has no place in the Western and Japanese code pages; a best fit
  // would make it 'a' and so the name of another file.
  const UINT cp = GetACP();
  // Under a UTF-8 code page U+0101 is simply the bytes C4 81, so no '?' would appear and the
  // expectations below could not hold.
  if (cp == CP_UTF8) GTEST_SKIP() << "a UTF-8 code page holds every character";
  bool replaced = false;
  EXPECT_EQ(plat::WideToNarrow(u"B\u0101r.wav", &replaced), "B?r.wav");
  EXPECT_TRUE(replaced);
  // C4 81 is U+0101 in the project's UTF-8 path form. Where WideToNarrow puts a '?',
  // NarrowFromPath gives nullopt: '?' cannot stand in a Windows file name, so a path holding one
  // would only fail later and less clearly.
  EXPECT_EQ(plat::NarrowFromPath("B\xc4\x81r.wav"), std::nullopt);
  EXPECT_EQ(plat::NarrowFromPath("plain.wav"), "plain.wav");
}

TEST(WinText, PathsAreUtf8Inside) {
  // The six bytes are two characters of three bytes each: E3 81 8F is U+304F and E3 81 BE is
  // U+307E. The next line takes the same pair backwards.
  EXPECT_EQ(plat::PathFromWide(u"\u304f\u307e.orla"), "\xe3\x81\x8f\xe3\x81\xbe.orla");
  EXPECT_EQ(plat::WideFromPath("\xe3\x81\x8f\xe3\x81\xbe.orla"), u"\u304f\u307e.orla");
  // The literal is split because a hex escape runs on as long as hex digits follow, and the 'b'
  // would be read as one more digit of \xd800.
  EXPECT_EQ(plat::PathFromWide(u"a\xd800" u"b"), "");  // a lone surrogate opens nothing
  EXPECT_EQ(plat::PathFromNarrow("plain.wav"), "plain.wav");
  // Some code pages have no e acute. Where one does, the byte it gives (E9 in code page 1252) must
  // come back as the UTF-8 pair C3 A9; where WideToNarrow answers "caf?", there is nothing to
  // bring back.
  if (const std::string narrow = plat::WideToNarrow(u"caf\u00e9"); narrow != "caf?") {
    EXPECT_EQ(plat::PathFromNarrow(narrow), "caf\xc3\xa9");
  }
}

TEST(WinFiles, NamesOutsideTheCodePageOpen) {
  const std::string dir = plat::testing::MakeTempFolder("td_names_");
  ASSERT_FALSE(dir.empty());
  // A Latin, a Cyrillic and a Japanese name, and one character above U+FFFF that takes a surrogate
  // pair in UTF-16. No legacy code page holds all four, so a narrow call on the way to the file
  // system would fail for at least one of them.
  for (const char* name : {"B\xc3\xa4r", "\xd0\x9c\xd0\xb5\xd0\xb4", "\xe3\x81\x8f\xe3\x81\xbe", "\xf0\x9f\x90\xbb"}) {
    const std::string path = dir + "\\" + name + ".bin";
    ASSERT_TRUE(plat::WriteWholeFile(path, "abc", 3)) << name;
    EXPECT_EQ(plat::FileSize(path), 3) << name;
    std::FILE* f = plat::OpenStdioFile(path, "rb");
    EXPECT_NE(f, nullptr) << name;
    if (f) std::fclose(f);
    // Asks the system itself for the wide name. The platform's own calls could agree with each
    // other on a garbled name and still pass the checks above.
    const std::wstring wide = plat::HostWide(plat::WideFromPath(path));
    EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES) << name;
  }
  plat::testing::RemoveFolder(dir);
}

// The safe search: the caller's folder by full path, then the executable's
// folder and the system's; never the current folder or PATH.
TEST(WinModules, BareNamesBesideTheCallerNeverFromTheCurrentFolder) {
  EXPECT_EQ(plat::SharedObjectName("dir\\HalviCodec.dll"), "HalviCodec.dll");
  EXPECT_FALSE(plat::Module::LoadByName("NoSuchLibrary.dll", nullptr));
  wchar_t full[MAX_PATH + 1];
  // Pasting L"" in front makes the macro's narrow literal a wide one. The path has to be absolute
  // because the current folder changes below, and a relative one put into PATH would then point
  // elsewhere.
  ASSERT_NE(GetFullPathNameW(L"" TD_BIN_DIR, MAX_PATH + 1, full, nullptr), 0u);
  const std::string bin = plat::WideToUtf8(plat::WideFromPtr(full));
  // The first folder gets the library that plays the caller, the second a library that must not be
  // found although the process stands in that very folder.
  const std::string home = plat::testing::MakeTempFolder("td_modules_"), planted = plat::testing::MakeTempFolder("td_cwd_");
  ASSERT_FALSE(home.empty() || planted.empty());
  ASSERT_TRUE(plat::CopyFileBytes(bin + "\\Toneshaper.dll", home + "\\Toneshaper.dll", false));
  ASSERT_TRUE(plat::CopyFileBytes(bin + "\\HvxQuarnDec.dll", planted + "\\HvxQuarnDec.dll", false));
  wchar_t old[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH + 1, old);
  SetCurrentDirectoryW(plat::HostWide(plat::WideFromPath(planted)).c_str());
  {
    // PATH now lists both the build folder and the planted one, so HvxQuarnDec.dll could be
    // reached through PATH and through the current folder. The variable and both modules go out of
    // scope with this block, before the folders are removed; Windows does not delete a DLL that is
    // still loaded.
    const plat::testing::ScopedEnv path("PATH", (bin + ";" + planted).c_str());
    plat::Module anchor = plat::Module::LoadPath(home + "\\Toneshaper.dll");
    ASSERT_TRUE(anchor);
    // The address of a function inside the copied library stands for the calling code; its
    // module's folder is where LoadByName has to look first.
    const void* caller = anchor.Symbol("AudioConvert");
    EXPECT_FALSE(plat::Module::LoadByName("HvxQuarnDec.dll", caller));
    plat::Module m = plat::Module::LoadByName("Toneshaper.dll", caller);
    ASSERT_TRUE(m);
    // Toneshaper.dll lies in the build folder too, which is on PATH. Comparing folders shows that
    // the copy beside the caller was taken and not that one.
    EXPECT_EQ(plat::FolderOfAddress(m.Symbol("AudioConvert")), plat::FolderOfAddress(caller));
    EXPECT_EQ(m.Symbol("AudioConvert@12"), nullptr);  // undecorated only
  }
  SetCurrentDirectoryW(old);
  plat::testing::RemoveFolder(home);
  plat::testing::RemoveFolder(planted);
}

TEST(WinConsole, ConsolesTakeUtf16EverythingElseBytes) {
  const std::string dir = plat::testing::MakeTempFolder("td_console_");
  ASSERT_FALSE(dir.empty());
  std::FILE* file = plat::OpenStdioFile(dir + "\\out.txt", "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(plat::SinkOf(file), plat::TextSink::kBytes);
  plat::WriteText(file, "B\xc3\xa4r\n");
  std::fclose(file);
  // The UTF-8 bytes arrive unchanged, C3 A4 for the a umlaut. The line end stays a single byte
  // because the stream was opened in binary mode; text mode would write CR LF.
  EXPECT_EQ(plat::ReadWholeFile(dir + "\\out.txt"), (std::vector<std::uint8_t>{'B', 0xc3, 0xa4, 'r', '\n'}));
  int fds[2];
  ASSERT_EQ(_pipe(fds, 256, _O_BINARY), 0);
  std::FILE* pipe = _fdopen(fds[1], "wb");
  EXPECT_EQ(plat::SinkOf(pipe), plat::TextSink::kBytes);
  // Closing the stream also closes fds[1], which _fdopen took over, so only the read end is left
  // to close by hand.
  std::fclose(pipe);
  _close(fds[0]);
  plat::testing::RemoveFolder(dir);

  // CONOUT$ reaches the console even when standard output is redirected. Read access is requested
  // as well because GetConsoleMode needs it.
  const HANDLE con = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (con == INVALID_HANDLE_VALUE || !GetConsoleMode(con, &mode)) {
    if (con != INVALID_HANDLE_VALUE) CloseHandle(con);
    GTEST_SKIP() << "no console in this run";
  }
  // Ownership moves along here: the descriptor takes over the handle and the stream takes over the
  // descriptor. The one fclose below ends all three, and a CloseHandle as well would close the
  // handle twice.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(con), _O_WRONLY);
  std::FILE* console = _fdopen(fd, "w");
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(plat::SinkOf(console), plat::TextSink::kConsole);
  std::fclose(console);
}

TEST(WinProfile, ReadsTheFileAsNamedNotFromTheWindowsFolder) {
  const std::string dir = plat::testing::MakeTempFolder("td_profile_");
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "\\eq.ini";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the reader opens it.
  std::ofstream(path) << "[Band1]\nfreqC=160\ngain=-3dB\nx=abc\n";
  // Section and key are spelled in another case than in the file and must still match.
  EXPECT_EQ(plat::ReadProfileInt("band1", "FREQC", 9999, path), 160);
  // Reading stops at the first character that is no digit, so "-3dB" gives -3. A value without
  // leading digits, such as "abc", gives 0; the default 9999 is for a missing key or file.
  EXPECT_EQ(plat::ReadProfileInt("Band1", "gain", 9999, path), -3);
  EXPECT_EQ(plat::ReadProfileInt("Band1", "x", 9999, path), 0);
  EXPECT_EQ(plat::ReadProfileInt("Band1", "missing", 9999, path), 9999);
  EXPECT_EQ(plat::ReadProfileInt("Band1", "gain", 9999, path + ".none"), 9999);
  plat::RemoveFile(path);
  // Plain rmdir removes only an empty folder, so the file has to go first.
  plat::testing::RunProgram({"cmd", "/c", "rmdir", dir});
}

TEST(WinFiles, ReadOnlyAttributeAndCopy) {
  const std::string dir = plat::testing::MakeTempFolder("td_files_");
  ASSERT_FALSE(dir.empty());
  const std::string a = dir + "\\a.bin", b = dir + "\\b.bin";
  ASSERT_TRUE(plat::WriteWholeFile(a, "abc", 3));
  EXPECT_FALSE(plat::IsReadOnly(a));
  ASSERT_EQ(plat::testing::RunProgram({"cmd", "/c", "attrib", "+r", a}), 0);
  EXPECT_TRUE(plat::IsReadOnly(a));
  // The steps below depend on this too: Windows refuses to replace or delete a file that is
  // read-only.
  EXPECT_TRUE(plat::ClearAttributes(a));
  EXPECT_FALSE(plat::IsReadOnly(a));
  // With true as the third argument an existing target is left alone: the first copy succeeds
  // because b is not there yet, and the same call then has to fail.
  EXPECT_TRUE(plat::CopyFileBytes(a, b, true));
  EXPECT_FALSE(plat::CopyFileBytes(a, b, true));  // kept
  EXPECT_EQ(plat::FileSize(b), 3);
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
  // A null value removes the variable: GetEnv then gives an empty optional rather than an empty
  // string, and nothing is left over for later tests.
  EXPECT_TRUE(plat::SetEnv("TD_PLATFORM_TEST", nullptr));
  EXPECT_FALSE(plat::GetEnv("TD_PLATFORM_TEST"));
}

}  // namespace
