// The host's tone command.
#include <string>
#include <vector>

#include "wav_fixture.h"

namespace toneshaper {
namespace {

// Runs the taledeck program's tone command as a child process and judges it by exit status,
// captured output and the files left behind. Each test writes its inputs under the fixture's
// temporary folder. Taledeck clears and refills out_ and err_, which hold only the latest run, so
// checks must follow the run they concern.
class ToneCommandTest : public testing::TempDirTest {
 protected:
  using Args = std::vector<std::string>;
  int Taledeck(const Args& args) {
    Args argv{TD_BIN_DIR "/" + plat::testing::ExecutableName("taledeck"), "tone"};
    argv.insert(argv.end(), args.begin(), args.end());
    out_.clear();
    err_.clear();
    return plat::testing::RunProgram(argv, &out_, &err_);
  }
  static std::string Text(const Args& args) {
    std::string text;
    for (const auto& a : args) text += (text.empty() ? "" : " ") + a;
    return text;
  }
  std::string out_, err_;
};

TEST_F(ToneCommandTest, ConvertsAndReports) {
  // 2304 frames at 48000 Hz shrink by three to 768 samples: each block of 576 yields 192, so the
  // file is 44 + 2 * 768 = 1580 bytes.
  testing::WriteFile(Path("in.wav"), testing::WavBytes({.channels = 2, .rate = 48000}, testing::Sine(500, 48000, 5000, 4 * 576, 2)));
  ASSERT_EQ(Taledeck({Path("in.wav"), Path("out.wav")}), 0) << err_;
  EXPECT_EQ(testing::ReadFile(Path("out.wav")).size(), 44u + 2 * 4 * 192);
  EXPECT_NE(out_.find("16000 Hz mono, 768 samples"), std::string::npos) << out_;
  EXPECT_EQ(err_, "");  // no terminal: no bar, and the library's counter is kept off

  std::string eq;  // the host wants every band's keys
  for (int band = 1; band <= 10; ++band) eq += "[Band" + std::to_string(band) + "]\nfreqC=" + std::to_string(100 * band) + "\ngain=2\n";
  testing::WriteFile(Path("eq.ini"), eq);
  ASSERT_EQ(Taledeck({Path("in.wav"), Path("out.wav"), "--settings", Path("eq.ini"), "--json"}), 0) << err_;
  EXPECT_NE(out_.find("\"samples\": 768"), std::string::npos) << out_;
}

TEST_F(ToneCommandTest, FailuresExitNonzeroWithOneLine) {
  testing::WriteFile(Path("in.wav"), testing::WavBytes({}, {1, 2, 3}));
  struct Case {
    Args args;
    int status;
    const char* says;
  };
  // Status 1 goes with a complete command that cannot be carried out, 2 with a faulty command
  // line.
  const Case cases[] = {
      {{Path("none.wav"), Path("out.wav")}, 1, "cannot open"},
      {{Path("in.wav"), Path("out.wav"), "--settings", Path("none.ini")}, 1, "settings"},
      {{Path("in.wav"), Path("in.wav")}, 1, "same file"},
      {{Path("in.wav")}, 2, "needs OUT.wav"},
      {{Path("in.wav"), Path("out.wav"), "--bogus"}, 2, "unknown option"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Text(c.args));
    EXPECT_EQ(Taledeck(c.args), c.status);
    EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
  // 44 header bytes plus three 16-bit samples are 50: the same-file case must be refused before
  // the input is opened for writing.
  EXPECT_EQ(testing::ReadFile(Path("in.wav")).size(), 50u);
}

}  // namespace
}  // namespace toneshaper
