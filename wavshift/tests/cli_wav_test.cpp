// The host's wav command, run as a program.
#include <sys/wait.h>

#include <cstdio>

#include "wavshift_fixture.h"

namespace wavshift_test {
namespace {

struct Result {
  // -1 when the shell could not be started or did not exit normally.
  int status;
  std::string out;
};

// Arguments pass through the shell as they are, so callers quote their paths; error output is
// dropped.
Result Host(const std::string& args) {
  std::string cmd = std::string("'") + TD_BIN_DIR + "/taledeck' wav " + args + " 2>/dev/null";
  Result r{-1, {}};
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.out += buf;
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

using CliWavTest = WavshiftTest;

TEST_F(CliWavTest, InstallsTheFilterOnFirstUseAndConverts) {
  const std::string in = Path("in.wav"), out = Path("out.wav");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=1:sample_rate=22050 -ac 2 -c:a adpcm_ms '" + in + "'"));
  Result r = Host("'" + in + "' '" + out + "' --channels 1 --rate 16000 --bits 16");
  ASSERT_EQ(r.status, 0);
  // With 0 as the position, rfind tests for a prefix, so the digits after 1.0 may vary.
  EXPECT_EQ(r.out.rfind(out + ": PCM, 1 channel, 16000 Hz, 16-bit, 1.0", 0), 0u) << r.out;
  // The test registers nothing itself: this must be the command's doing.
  EXPECT_TRUE(RegistrationNames(Path("wavdest.ax")));

  r = Host("'" + in + "' '" + out + "' --json");
  ASSERT_EQ(r.status, 0);
  // Without format options the source's channels and rate stay, and ADPCM is decoded to 16 bits.
  EXPECT_NE(r.out.find("\"channels\": 2, \"sample_rate\": 22050, \"bits\": 16"), std::string::npos) << r.out;
}

TEST_F(CliWavTest, ErrorsHaveTheirExitStatus) {
  ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=0.1 -c:a pcm_s16le '" + Path("in.wav") + "'"));
  WriteBytes(Path("text.txt"), {'h', 'i'});
  // Status 2 is for bad arguments, here channels without rate and bits; 1 is for conversions that
  // fail.
  EXPECT_EQ(Host("'" + Path("in.wav") + "' x.wav --channels 1").status, 2);
  EXPECT_EQ(Host("'" + Path("in.wav") + "' x.wav --channels 1 --rate 8000 --bits 12").status, 2);
  EXPECT_EQ(Host("'" + Path("in.wav") + "'").status, 2);
  EXPECT_EQ(Host("'" + Path("absent.wav") + "' '" + Path("x.wav") + "'").status, 1);
  EXPECT_EQ(Host("'" + Path("text.txt") + "' '" + Path("x.wav") + "'").status, 1);
}

}  // namespace
}  // namespace wavshift_test
