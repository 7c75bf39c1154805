// The host's tone command.
#include <sys/wait.h>

#include "wav_fixture.h"

namespace toneshaper {
namespace {

class ToneCommandTest : public testing::TempDirTest {
 protected:
  int Taledeck(const std::string& args) {
    std::string cmd = std::string("'") + TD_BIN_DIR + "/taledeck' tone " + args + " >'" + Path("stdout") + "' 2>'" +
                      Path("stderr") + "'";
    int status = std::system(cmd.c_str());
    out_ = testing::ReadFile(Path("stdout"));
    err_ = testing::ReadFile(Path("stderr"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Q(const std::string& name) { return "'" + Path(name) + "'"; }
  std::string out_, err_;
};

TEST_F(ToneCommandTest, ConvertsAndReports) {
  testing::WriteFile(Path("in.wav"), testing::WavBytes({.channels = 2, .rate = 48000}, testing::Sine(500, 48000, 5000, 4 * 576, 2)));
  ASSERT_EQ(Taledeck(Q("in.wav") + " " + Q("out.wav")), 0) << err_;
  EXPECT_EQ(testing::ReadFile(Path("out.wav")).size(), 44u + 2 * 4 * 192);
  EXPECT_NE(out_.find("16000 Hz mono, 768 samples"), std::string::npos) << out_;
  EXPECT_EQ(err_, "");  // no terminal: no bar, and the library's counter is kept off

  std::string eq;  // the host wants every band's keys
  for (int band = 1; band <= 10; ++band) eq += "[Band" + std::to_string(band) + "]\nfreqC=" + std::to_string(100 * band) + "\ngain=2\n";
  testing::WriteFile(Path("eq.ini"), eq);
  ASSERT_EQ(Taledeck(Q("in.wav") + " " + Q("out.wav") + " --settings " + Q("eq.ini") + " --json"), 0) << err_;
  EXPECT_NE(out_.find("\"samples\": 768"), std::string::npos) << out_;
}

TEST_F(ToneCommandTest, FailuresExitNonzeroWithOneLine) {
  testing::WriteFile(Path("in.wav"), testing::WavBytes({}, {1, 2, 3}));
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {Q("none.wav") + " " + Q("out.wav"), 1, "cannot open"},
      {Q("in.wav") + " " + Q("out.wav") + " --settings " + Q("none.ini"), 1, "settings"},
      {Q("in.wav") + " " + Q("in.wav"), 1, "same file"},
      {Q("in.wav"), 2, "expected"},
      {Q("in.wav") + " " + Q("out.wav") + " --bogus", 2, "unknown option"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Taledeck(c.args), c.status);
    EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
  EXPECT_EQ(testing::ReadFile(Path("in.wav")).size(), 50u);
}

}  // namespace
}  // namespace toneshaper
