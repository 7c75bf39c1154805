// Speech through TaleDeck's Brisk path and back through sox, a decoder of
// IMA ADPCM that is not ours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../speech_round_trip.h"
#include "testkit/test_audio.h"

#if TD_HAVE_TALEDECK
#include "taledeck/taledeck.h"
#endif

namespace {

TEST(BriskRoundTrip, SoxDecodesTheSpeechBack) {
#if !TD_HAVE_TALEDECK
  GTEST_SKIP() << "this build has no TaleDeck";
#else
  if (!testkit::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  testkit::TempDir dir;
  const std::string encoded = dir.File("story.mrc"), decodedPath = dir.File("decoded.wav");
  std::vector<TDWCHAR> message(TALEDECK_STATUS_CHARS + 1), step(TALEDECK_STATUS_CHARS + 1);
  const auto from = Wide(kSpeech), to = Wide(encoded);
  ASSERT_NE(convert_wav(from.c_str(), to.c_str(), TALEDECK_CODEC_BRISK, 0, message.data(), step.data()), 0);
  ASSERT_EQ(testkit::Run({"sox", "-q", "-t", "wav", encoded, "-e", "signed-integer", "-b", "16", decodedPath}), 0);
  ExpectSpeechBack(decodedPath, "Brisk", 21.0);
#endif
}

}  // namespace
