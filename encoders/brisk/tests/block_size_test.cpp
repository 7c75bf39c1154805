/*
 * Checks BlockAlign against a table of rates, channel counts and levels, and SamplesPerBlock
 * against two known blocks.
 */
#include <gtest/gtest.h>

#include "brisk/block_size.h"

namespace {

// The table reaches both limits: 8000 Hz mono at level 1 computes 16 and is raised to 32, while 48
// kHz stereo at level 9 computes 32768 and is cut to 8192.
TEST(BriskBlockSize, CommonSizesAndLevelSteps) {
  struct Case {
    int rate, channels, level, expected;
  } cases[] = {
      {8000, 1, 5, 256},  {11025, 1, 5, 256}, {16000, 1, 5, 256},  {22050, 1, 5, 512},  {32000, 1, 5, 512},
      {44100, 1, 5, 1024}, {48000, 2, 5, 2048}, {22050, 2, 5, 1024}, {16000, 1, 6, 512}, {16000, 1, 4, 128},
      {8000, 1, 1, 32},   {48000, 2, 9, 8192}, {96000, 1, 5, 2048},
  };
  for (const Case& c : cases)
    EXPECT_EQ(brisk::BlockAlign(c.rate, c.channels, c.level), c.expected) << c.rate << " " << c.channels << " " << c.level;
  EXPECT_EQ(brisk::SamplesPerBlock(256, 1), 505);
  EXPECT_EQ(brisk::SamplesPerBlock(1024, 2), 1017);
}

}  // namespace
