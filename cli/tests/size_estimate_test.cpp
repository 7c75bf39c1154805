#include "cli/size_estimate.h"

#include <gtest/gtest.h>

namespace {

TEST(SizeEstimate, FollowsEachCodecsRate) {
  using cli::StoryCodec;
  // ORLA: 8 header bytes and kbps × 2.5 bytes per 20 ms frame.
  EXPECT_EQ(cli::EstimateStory({StoryCodec::kOrla, 2.44, 16000, 1, 24}).bytes, 8u + 122u * 60u);
  // Quarn: the rate moves to one Layer II allows; 1152-sample frames.
  const auto q = cli::EstimateStory({StoryCodec::kQuarn, 2.448, 16000, 1, 64});
  EXPECT_EQ(q.kbps, 64);
  EXPECT_EQ(q.bytes, 19588u);
  const auto moved = cli::EstimateStory({StoryCodec::kQuarn, 1.0, 37800, 2, 200});
  EXPECT_EQ(moved.sampleRate, 32000);
  EXPECT_EQ(moved.kbps, 192);
  // Brisk: mono IMA ADPCM, whole blocks.
  const auto b = cli::EstimateStory({StoryCodec::kBrisk, 1.0, 16000, 2, 0});
  EXPECT_EQ(b.channels, 1);
  EXPECT_GT(b.bytes, 8000u);
  EXPECT_LT(b.bytes, 8700u);
  // Two hours of ORLA at 32 kbit/s: about 27 MiB, more than any player holds.
  EXPECT_GT(cli::EstimateStory({StoryCodec::kOrla, 7200, 16000, 1, 32}).bytes, 16u << 20);
}

TEST(SizeEstimate, CountsWholeClusters) {
  EXPECT_EQ(cli::ClusterBytes(0), 0u);
  EXPECT_EQ(cli::ClusterBytes(1), 1024u);
  EXPECT_EQ(cli::ClusterBytes(1024), 1024u);
  EXPECT_EQ(cli::ClusterBytes(1025), 2048u);
  EXPECT_EQ(cli::HumanBytes(1536), "1.5 KiB");
}

}  // namespace
