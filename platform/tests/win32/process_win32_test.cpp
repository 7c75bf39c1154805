// Children through CreateProcessW: the command line they read back, their
// streams and exit code, and the progress pipe handed down by handle.
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/win32/command_line.h"
#include "platform/win32/win_strings.h"

namespace {

// Splits the line with the system's own parser, so the tests compare against what a child would
// see. The pointer array and its strings are one allocation, which a single LocalFree releases; a
// failed parse gives an empty list.
std::vector<std::string> ReadBack(const std::wstring& line) {
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(line.c_str(), &n);
  std::vector<std::string> out;
  for (int i = 0; argv && i < n; ++i) out.push_back(plat::win::Path(argv[i]));
  LocalFree(argv);
  return out;
}

TEST(WinProcess, ArgumentsComeBackAsTheyWere) {
  // The cases cover empty arguments, blanks, quotes, line breaks and characters outside ASCII.
  // Backslashes are the hard part, since they are literal except in front of a quote: an argument
  // with a space needs quotes around it, so two trailing backslashes must be written as four or
  // they would swallow the closing quote.
  const std::vector<std::vector<std::string>> cases = {
      {"C:\\Program Files\\taledeck\\taledeck.exe", "put", "2", "C:\\My Music\\a b.mp3"},
      {"taledeck.exe", "", "--title", "She said \"hi\"", "tab\there", "end\\"},
      {"t.exe", "a\\\\b", "trailing slashes\\\\", "\\\"", "\\\\\"quoted\\\\\"", " "},
      {"t.exe", "Bj\xc3\xb6rn \xe6\x97\xa5\xe6\x9c\xac.mp3", "new\nline", "--image=C:\\x y\\p.img"},
  };
  for (const auto& argv : cases) {
    std::wstring line;
    ASSERT_TRUE(plat::win::CommandLineOf(argv, &line)) << argv[0];
    EXPECT_EQ(ReadBack(line), argv) << plat::win::Path(line);
  }
  std::wstring line;
  EXPECT_FALSE(plat::win::CommandLineOf({}, &line));
  // The parser knows no backslash escape in the program name, so a quote there cannot be written
  // in a way that reads back.
  EXPECT_FALSE(plat::win::CommandLineOf({"a\"b.exe", "x"}, &line));
}

TEST(WinProcess, RunsWithoutAShellAndKeepsStreamsApart) {
  plat::ProgramRun run;
  // cmd itself is the program here; its own parsing is not in the way of
  // an argument that holds spaces.
  run.argv = {"cmd.exe", "/c", "echo out& echo err 1>&2& exit 7"};
  run.env = {{"TD_PROCESS_TEST", "1"}};
  const plat::ProgramResult r = plat::RunProgram(run);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 7);
  // The checks search for words instead of comparing whole strings because echo adds its own line
  // end.
  EXPECT_NE(r.out.find("out"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("err"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("err"), std::string::npos) << r.err;

  // A program that cannot be found is reported through started, separately from the exit code of
  // one that ran.
  run.argv = {"C:\\no such folder\\nothing.exe"};
  EXPECT_FALSE(plat::RunProgram(run).started);
}

TEST(WinProcess, TheEnvironmentAndFolderReachTheChild) {
  const std::string dir = plat::win::Path(std::wstring(L"C:\\windows"));
  plat::ProgramRun run;
  // cmd replaces %TD_PROCESS_TEST% from its own environment, so the value is printed only if it
  // reached the child. A bare cd prints the current folder.
  run.argv = {"cmd.exe", "/c", "echo %TD_PROCESS_TEST%& cd"};
  run.env = {{"TD_PROCESS_TEST", "given value"}};
  run.cwd = dir;
  const plat::ProgramResult r = plat::RunProgram(run);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("given value"), std::string::npos) << r.out;
  EXPECT_NE(plat::WideToUtf8(plat::NarrowToWide(r.out)).find("windows"), std::string::npos) << r.out;
}

TEST(WinProcess, TheInheritedPipeTakesLinesAndRefusesOtherHandles) {
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  // The handle travels as a decimal number in an environment variable. Reader and writer are the
  // same process here, so the number is valid without a child inheriting it.
  const std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(writeEnd));
  ASSERT_TRUE(plat::SetEnv("TD_PIPE_TEST", value.c_str()));
  {
    const plat::InheritedPipe pipe("TD_PIPE_TEST");
    ASSERT_TRUE(pipe.valid());
    pipe.Write("put\t42\n");
  }
  char buf[64];
  DWORD n = 0;
  // The line is already in the pipe, so the read returns at once with its 7 bytes and does not
  // wait to fill the 64-byte buffer.
  ASSERT_TRUE(ReadFile(readEnd, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "put\t42\n");
  CloseHandle(readEnd);
  CloseHandle(writeEnd);

  const std::string stdErr = std::to_string(reinterpret_cast<std::uintptr_t>(GetStdHandle(STD_ERROR_HANDLE)));
  // Refused are text, zero, a number with letters behind it, the open handle of standard error,
  // and the number of the write end closed above, which is well formed but no longer names a pipe.
  for (const std::string& bad : {std::string("x"), std::string("0"), std::string("12abc"), stdErr, value}) {
    ASSERT_TRUE(plat::SetEnv("TD_PIPE_TEST", bad.c_str()));
    EXPECT_FALSE(plat::InheritedPipe("TD_PIPE_TEST").valid()) << bad;
  }
  plat::UnsetEnv("TD_PIPE_TEST");
  EXPECT_FALSE(plat::InheritedPipe("TD_PIPE_TEST").valid());
}

}  // namespace
