#include <chrono>
#include <thread>

#include "platform/files.h"
#include "wavshift/wavshift.h"
#include "wavshift_fixture.h"
#include "platform/system.h"

namespace wavshift_test {
namespace {

using InitTest = WavshiftTest;

TEST_F(InitTest, FilterRegisteredAlreadyWritesNothing) {
  RegisterFilter();
  EXPECT_EQ(WavshiftInit(), 1);
  EXPECT_FALSE(plat::FileExists(Path("wavdest.ax")));
}

TEST_F(InitTest, WritesTheCarriedModuleAndRegistersIt) {
  EXPECT_EQ(WavshiftInit(), 1);
  // The carried bytes are the built module, unchanged.
  EXPECT_EQ(ReadBytes(Path("wavdest.ax")), ReadBytes(std::string(TD_LIB_DIR) + "/wavdest.ax"));
  // The registration runs on its own; it names the written copy.
  bool registered = false;
  for (int i = 0; i < 400 && !registered; ++i) {
    registered = RegistrationNames(Path("wavdest.ax"));
    if (!registered) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(registered);
  ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=0.1 -c:a pcm_s16le '" + Path("in.wav") + "'"));
  EXPECT_GE(Convert(Path("in.wav"), Path("out.wav"), nullptr), 0);
  // From now on the filter can be created: nothing is written again.
  plat::RemoveFile(Path("wavdest.ax"));
  EXPECT_EQ(WavshiftInit(), 1);
  EXPECT_FALSE(plat::FileExists(Path("wavdest.ax")));
}

// The registration is lost while this process has the copy loaded:
// installing again replaces the copy and conversions go on.
TEST_F(InitTest, InstallingAgainOverALoadedCopy) {
  ASSERT_EQ(WavshiftInit(), 1);
  for (int i = 0; i < 400 && !RegistrationNames(Path("wavdest.ax")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=0.1 -c:a pcm_s16le '" + Path("in.wav") + "'"));
  ASSERT_GE(Convert(Path("in.wav"), Path("a.wav"), nullptr), 0);
  plat::RemoveFile(Path("classes"));  // forgotten: the next call installs again
  ASSERT_EQ(WavshiftInit(), 1);
  for (int i = 0; i < 400 && !RegistrationNames(Path("wavdest.ax")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_GE(Convert(Path("in.wav"), Path("b.wav"), nullptr), 0);
  EXPECT_EQ(ReadBytes(Path("a.wav")), ReadBytes(Path("b.wav")));
}

TEST_F(InitTest, UnwritableTemporaryFolderShowsTheExtractMessage) {
  plat::SetEnv("TMPDIR", Path("missing/folder").c_str());
  ::testing::internal::CaptureStderr();
  int r = WavshiftInit();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, 0);
  EXPECT_NE(log.find("[Wavshift Error] Extract WavDest Resource Fail !!"), std::string::npos) << log;
}

}  // namespace
}  // namespace wavshift_test
