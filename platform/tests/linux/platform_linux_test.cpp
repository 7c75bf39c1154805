// What the Linux stand-ins promise: the C locale, lib<Name>.so, the
// project's own INI reader, $TMPDIR, a child's later input.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/files.h"
#include "platform/modules.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "platform/text.h"

namespace {

TEST(Text, NarrowReplacesWhatCLocaleCannotHold) {
  bool replaced = false;
  // The umlaut is one UTF-16 unit outside ASCII, so exactly one '?' takes its place.
  EXPECT_EQ(plat::WideToNarrow(u"a\u00e4b", &replaced), "a?b");
  EXPECT_TRUE(replaced);
}

TEST(Modules, WindowsNameMapsToSharedObject) {
  EXPECT_EQ(plat::SharedObjectName("HalviCodec.dll"), "libHalviCodec.so");
  // The extension is recognised in capitals too, and the case of the name itself is kept.
  EXPECT_EQ(plat::SharedObjectName("HvxQuarnEnc.DLL"), "libHvxQuarnEnc.so");
  EXPECT_FALSE(plat::Module::LoadByName("NoSuchLibrary.dll", nullptr));
}

TEST(Profile, ReadsLikeTheWindowsReader) {
  std::string path = plat::TempFolder() + "td_profile_test.ini";
  {
    // The inner block closes the stream, so the text is in the file before the first read.
    std::ofstream f(path);
    // The blanks around the section name, the key and the values must be ignored. The key gain
    // stands in two sections, which shows that a lookup stays within its own.
    f << "; comment\n[ Band1 ]\n  FreqC = 160\ngain= -3dB\nempty=\nx=abc\n[other]\ngain=7\n";
  }
  EXPECT_EQ(plat::ReadProfileInt("band1", "freqc", 9999, path), 160);
  // The number ends at the first character that is not a digit, so "-3dB" gives -3.
  EXPECT_EQ(plat::ReadProfileInt("BAND1", "gain", 9999, path), -3);
  // A key that is present but has no number gives 0; the default is for a missing key or file.
  EXPECT_EQ(plat::ReadProfileInt("band1", "empty", 9999, path), 0);
  EXPECT_EQ(plat::ReadProfileInt("band1", "x", 9999, path), 0);
  EXPECT_EQ(plat::ReadProfileInt("band1", "missing", 9999, path), 9999);
  EXPECT_EQ(plat::ReadProfileInt("other", "gain", 9999, path), 7);
  EXPECT_EQ(plat::ReadProfileInt("band1", "gain", 9999, path + ".none"), 9999);
  plat::RemoveFile(path);
}

TEST(Files, TempFolderFollowsTmpdir) {
  plat::SetEnv("TMPDIR", "/var/tmp");
  EXPECT_EQ(plat::TempFolder(), "/var/tmp/");
  plat::SetEnv("TMPDIR", nullptr);
  EXPECT_EQ(plat::TempFolder(), "/tmp/");
}

// The child starts before its input is known; what it reads is what was
// sent, before or after it started, or nothing when the input ends unsent.
TEST(Process, LaterInputReachesTheChildWhenItComes) {
  enum class When { kBeforeStart, kOnStart, kNever };
  const std::string text("ab\0c", 4);
  for (const When when : {When::kBeforeStart, When::kOnStart, When::kNever}) {
    plat::LaterInput input;
    ASSERT_TRUE(input.valid());
    plat::ProgramRun run;
    run.argv = {"/bin/sh", "-c", "cat; echo end"};
    run.input = &input;
    if (when == When::kBeforeStart) input.Send(text);
    run.onStarted = [&] {
      if (when == When::kOnStart) input.Send(text);
      input.End();
    };
    const plat::ProgramResult r = plat::RunProgram(run);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, (when == When::kNever ? std::string() : text) + "end\n");
  }
}

// A child gone before its input came: the send fails, and SIGPIPE does not
// end the sender.
TEST(Process, LaterInputToAChildThatWentAway) {
  plat::LaterInput input;
  plat::ProgramRun run;
  run.argv = {"/bin/sh", "-c", "exec 0<&-; exit 3"};
  run.input = &input;
  bool sent = true;
  // More than a pipe holds: the write meets the closed end either way.
  run.onStarted = [&] { sent = input.Send(std::string(1 << 20, 'x')); };
  const plat::ProgramResult r = plat::RunProgram(run);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_FALSE(sent);
  EXPECT_FALSE(input.valid());
}

}  // namespace
