// The host's main job: taledeck put on an emulated player.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/test_support.h"
#include "testkit/test_audio.h"

namespace {

const std::string kHost = TD_BIN_DIR "/" + plat::testing::ExecutableName("taledeck");
const std::string kSpeech = std::string(TD_TEST_DATA_DIR) + "/data/speech16k.wav";

// Returns the program's exit status. output may be left null when only the status matters.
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
  // Nothing creates this image. A missing image gives status 1 in a later test, so a 2 here shows
  // that the arguments themselves were refused.
  const std::string image = dir.File("player.img");
  struct Case {
    std::vector<std::string> args;
    // 2 stands for a bad command line, and 1 for well-formed arguments whose input file is missing
    // or is not a WAV.
    int status;
  } cases[] = {
      {{"put"}, 2},
      {{"put", "0", kSpeech}, 2},
      {{"put", "65", kSpeech}, 2},
      {{"put", "one", kSpeech}, 2},
      {{"put", "1", kSpeech, "--codec", "mp3"}, 2},
      {{"put", "1", kSpeech, "--rate", "0"}, 2},
      {{"put", "1", kSpeech, "--rate", "22"}, 2},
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

// A blank 8 MiB player: every byte of erased NOR flash reads 0xFF.
std::string BlankPlayer(const testkit::TempDir& dir) {
  const std::string image = dir.File("player.img");
  // 8 << 20 is 8388608 bytes. The temporary stream closes at the end of the statement, so the
  // whole image is on disk before the host opens it.
  std::ofstream(image, std::ios::binary) << std::string(8 << 20, '\xFF');
  return image;
}

// Returns the listing as raw text, which lets a test search it for a title or compare two whole
// listings.
std::string ListJson(const std::string& image) {
  std::string out;
  EXPECT_EQ(Host({"--image", image, "list", "--json"}, &out), 0) << out;
  return out;
}

class HostPutOnPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
#if !TD_HAVE_TALEDECK || !TD_HAVE_FWPORT
    // The skip returns from SetUp at once, so home stays empty and the test body does not run.
    GTEST_SKIP() << "this build has no TaleDeck or no emulated player";
#endif
    image = BlankPlayer(dir);
    // replace stages the story library's copies in the current folder.
    home = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
  }
  void TearDown() override {
    // TearDown also runs after a skip, when home was never set. Going back must happen before dir
    // is destroyed, since Windows will not delete a process's current folder.
    if (!home.empty()) std::filesystem::current_path(home);
  }
  testkit::TempDir dir;
  std::string image;
  std::filesystem::path home;
};

TEST_F(HostPutOnPlayer, EachCodecLandsInTheTableAndFailuresChangeNothing) {
  // A stereo 44.1 kHz WAV: ORLA gets it as 16 kHz mono, the others as it is.
  const auto speech = testkit::SpeechLike(44100, 0.5);
  const std::string stereo = dir.File("Stereo Tale.wav");
  ASSERT_TRUE(testkit::WriteWav(stereo, testkit::Interleave(44100, {speech, speech})));
  // All three puts go to slot 5, so each needs its own title: finding it in the listing proves
  // that this put took effect and not an earlier one.
  struct Case {
    const char* codec;
    const char* title;
  } cases[] = {{"orla", "First"}, {"quarn", "Second"}, {"brisk", "Third"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    std::string out;
    ASSERT_EQ(Host({"--image", image, "put", "5", stereo, "--codec", c.codec, "--title", c.title, "--json"}, &out), 0)
        << out;
    // A blank table is filled with empty entries up to the slot's position.
    EXPECT_NE(out.find("\"slot\": 5, \"position\": 34"), std::string::npos) << out;
    EXPECT_NE(ListJson(image).find(c.title), std::string::npos);
  }
  // Taken after the last successful put; the six failing calls below must leave the listing
  // identical to it.
  const std::string before = ListJson(image);
  // A WAV header over bytes that no decoder reads.
  const std::string eightBit = dir.File("eight.wav");
  {
    std::ifstream in(stereo, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // In a RIFF file, bytes 8 to 11 hold the form type WAVE. Four bytes replace four, so
    // everything after them keeps its offset.
    bytes.replace(8, 4, "JUNK");
    std::ofstream(eightBit, std::ios::binary) << bytes;
  }
  std::string out;
  // Each codec fails in two ways: an unreadable source with a good image, then a good source with
  // a missing image. Both must end with status 1.
  for (const char* codec : {"orla", "quarn", "brisk"}) {
    EXPECT_EQ(Host({"--image", image, "put", "1", eightBit, "--codec", codec}, &out), 1) << codec;
    EXPECT_EQ(Host({"--image", dir.File("no-such-player.img"), "put", "1", stereo, "--codec", codec}, &out), 1) << codec;
  }
  EXPECT_EQ(ListJson(image), before);
  // Nothing is staged in the caller's directory.
  EXPECT_FALSE(std::filesystem::exists("First.mrc"));
}

TEST_F(HostPutOnPlayer, StoryReadBackFromTheSlotDecodesToTheSpeech) {
  // Slot 1 is the table's position 30: the player's own entries come first.
  for (int i = 0; i < 30; ++i) {
    const std::string entry = dir.File("sys" + std::to_string(i) + ".bin");
    // The entries differ in content, from entry 0 to entry 29, and each file is closed before the
    // host reads it.
    std::ofstream(entry) << "entry " << i;
    ASSERT_EQ(Host({"--image", image, "replace", "1", entry}), 0);
  }
  std::string out;
  ASSERT_EQ(Host({"--image", image, "put", "1", kSpeech, "--codec", "quarn", "--rate", "64", "--json"}, &out), 0) << out;
  // No title is given, so it comes from the file name without its extension. Position 30 follows
  // the entries at 0 to 29; slot 5 in the test above gives 30 + 4 = 34.
  EXPECT_NE(out.find("\"slot\": 1, \"position\": 30, \"title\": \"speech16k\""), std::string::npos) << out;
  const std::string exported = dir.File("story.mrc"), decoded = dir.File("story.wav");
  // Export and decode go through the host as well, so the measured speech has passed through the
  // image and back, not just through the codec.
  ASSERT_EQ(Host({"--image", image, "export", "1", exported}, &out), 0) << out;
  ASSERT_EQ(Host({"mrc", "decode", exported, decoded}, &out), 0) << out;
  const auto src = testkit::ReadWav(kSpeech);
  const auto back = testkit::ReadWav(decoded);
  // Both results are checked before they are dereferenced below.
  ASSERT_TRUE(src && back);
  EXPECT_EQ(back->sampleRate, 16000);
  const auto snr = testkit::MeasureSnr(src->samples, back->samples, 1200);
  // Printed on success too, so the margin above the floor can be seen in the log.
  std::printf("[ SNR      ] put, export and decode, Quarn 64 kbit/s: %.1f dB\n", snr.db);
  EXPECT_GE(snr.db, 23.0);
}

}  // namespace
