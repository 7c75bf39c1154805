// The host's orla commands.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "test_support.h"

namespace orla {
namespace {

using namespace orla::test;

// The status starts at -1 in Taledeck, so it can't pass for success before the program's own
// status is stored.
struct CommandRun {
  int status;
  std::string out;
};

using Args = std::vector<std::string>;

// Standard output only; standard error is discarded.
CommandRun Taledeck(const Args& args) {
  Args argv{TD_BIN_DIR "/" + plat::testing::ExecutableName("taledeck")};
  argv.insert(argv.end(), args.begin(), args.end());
  CommandRun r{-1, {}};
  r.status = plat::testing::RunProgram(argv, &r.out, nullptr);
  return r;
}

// Joins the arguments with single spaces, so that a failing case in a table names the command that
// failed.
std::string Text(const Args& args) {
  std::string text;
  for (const auto& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

// Alternates 4000 loud samples (-2000..1999) with 4000 zeros, so 16000 samples hold two pauses of
// 12.5 frames each. The subtraction is done in size_t and wraps below zero; narrowing to 16 bits
// brings back the negative value.
std::vector<std::int16_t> Speechy(std::size_t n) {
  std::vector<std::int16_t> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = (i / 4000) % 2 ? 0 : static_cast<std::int16_t>((i * 37) % 4000 - 2000);
  return s;
}

TEST(OrlaCommands, EncodeInfoDecode) {
  TempDir dir;
  WriteFile(dir / "in.wav", WavBytes(Speechy(16000)));
  CommandRun r = Taledeck({"orla", "encode", dir / "in.wav", dir / "a.orla", "--rate", "28"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = Taledeck({"orla", "info", dir / "a.orla", "--json"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\"sample_rate\": 16000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"bit_rate_kbps\": 28"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"silence_compression\": true"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"segments\": 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"seconds\": 1.000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"complete\": true"), std::string::npos) << r.out;
  // A zero count must be absent here, since the pauses in the input have to show up as silent
  // frames.
  EXPECT_EQ(r.out.find("\"frames_silent\": 0,"), std::string::npos) << r.out;

  // No --rate is given, so this run also pins the default of 24.
  ASSERT_EQ(Taledeck({"orla", "encode", dir / "in.wav", dir / "b.orla", "--no-silence"}).status, 0);
  r = Taledeck({"orla", "info", dir / "b.orla", "--json"});
  // 16000 samples make 50 frames of 320, and without silence compression each one is coded.
  EXPECT_NE(r.out.find("\"frames_coded\": 50, \"frames_silent\": 0, \"marks\": 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"bit_rate_kbps\": 24"), std::string::npos) << r.out;

  ASSERT_EQ(Taledeck({"orla", "decode", dir / "a.orla", dir / "a.wav"}).status, 0);
  // 44 header bytes plus 50 whole frames of 320 two-byte samples.
  EXPECT_EQ(ReadFile(dir / "a.wav").size(), 44u + 32000);

  // A cut file is reported as such.
  auto bytes = ReadFile(dir / "b.orla");
  // Half the file keeps the header whole, so info can still describe it and returns 0.
  bytes.resize(bytes.size() / 2);
  WriteFile(dir / "cut.orla", bytes);
  r = Taledeck({"orla", "info", dir / "cut.orla"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("ends before its end mark"), std::string::npos) << r.out;
}

// Status 2 stands for a command line that is refused (a rate not offered, a missing argument), 1
// for a file that is missing or of the wrong kind.
TEST(OrlaCommands, ErrorsGiveNonzeroStatus) {
  TempDir dir;
  WriteFile(dir / "in.wav", WavBytes(Speechy(1000)));
  WriteFile(dir / "stereo.wav", WavBytes(Speechy(1000), 16000, 2));
  const std::string in = dir / "in.wav";
  struct Case {
    Args args;
    int status;
  };
  const std::vector<Case> cases = {
      {{"orla", "encode", in, dir / "x.orla", "--rate", "22"}, 2},
      {{"orla", "encode", in}, 2},
      {{"orla", "encode", dir / "missing.wav", dir / "x.orla"}, 1},
      {{"orla", "encode", dir / "stereo.wav", dir / "x.orla"}, 1},
      {{"orla", "decode", in, dir / "x.wav"}, 1},
      {{"orla", "info", in}, 1},
      {{"orla", "info", dir / "missing.orla"}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Taledeck(c.args).status, c.status) << Text(c.args);
  // The cases share their output names, so one check after the loop covers them all.
  EXPECT_FALSE(Exists(dir / "x.orla"));
  EXPECT_FALSE(Exists(dir / "x.wav"));
}

}  // namespace
}  // namespace orla
