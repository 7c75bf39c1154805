// The host's main job: taledeck put on an emulated player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/test_audio.h"

namespace {

const std::string kHost = std::string(TD_BIN_DIR) + "/taledeck";
const std::string kSpeech = std::string(TD_TEST_DATA_DIR) + "/data/speech16k.wav";

int Host(const std::vector<std::string>& args, std::string* output = nullptr) {
  std::vector<std::string> argv{kHost};
  argv.insert(argv.end(), args.begin(), args.end());
  return testkit::Run(argv, output);
}

TEST(HostPut, RefusesBadArgumentsBeforeTouchingThePlayer) {
#if !TD_HAVE_TALEDECK
  GTEST_SKIP() << "this build has no TaleDeck";
#endif
  testkit::TempDir dir;
  const std::string image = dir.File("player.img");
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"put"}, 2},
      {{"put", "0", kSpeech}, 2},
      {{"put", "65", kSpeech}, 2},
      {{"put", "one", kSpeech}, 2},
      {{"put", "1", kSpeech, "--codec", "mp3"}, 2},
      {{"put", "1", kSpeech, "--rate", "0"}, 2},
      {{"put", "1", kSpeech, "--codec", "quarn", "--eq", kSpeech}, 2},
      {{"put", "1", kSpeech, "--title", ""}, 2},
      {{"put", "1", dir.File("missing.wav")}, 1},
      {{"put", "1", TD_TEST_DATA_DIR "/CMakeLists.txt"}, 1},
  };
  for (const Case& c : cases) {
    std::string out;
    std::vector<std::string> args{"--image", image};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Host(args, &out), c.status) << out;
  }
}

}  // namespace
