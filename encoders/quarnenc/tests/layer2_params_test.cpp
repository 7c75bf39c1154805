/*
 * Checks the rate choices against fixed tables of requests, with ties, values between entries and
 * values beyond both ends.
 */
#include <gtest/gtest.h>

#include "quarnenc/layer2_params.h"

namespace {

TEST(Layer2Params, NearestSampleRate) {
  // 19025 is 3025 away from both 16000 and 22050, so it goes up, while 19024 goes down.
  const int cases[][2] = {{8000, 16000},  {11025, 16000}, {16000, 16000}, {19024, 16000}, {19025, 22050},
                          {23025, 24000}, {28000, 32000}, {44100, 44100}, {46050, 48000}, {96000, 48000}};
  for (const auto& c : cases) EXPECT_EQ(quarnenc::NearestLayer2SampleRate(c[0]), c[1]) << c[0];
}

TEST(Layer2Params, NearestBitRateStaysInTheStandardTables) {
  // Ties here are 20 between 16 and 24, 72 between 64 and 80, and 288 between 256 and 320.
  struct Case {
    int requested, rate, channels, expected;
  } cases[] = {
      {24, 16000, 1, 24},   {22, 16000, 1, 24},    {20, 16000, 1, 24},  {1, 22050, 1, 8},      {96, 24000, 1, 64},
      {160, 22050, 2, 128}, {144, 22050, 2, 128},  {72, 24000, 2, 80},  {24, 44100, 1, 32},    {24, 44100, 2, 64},
      {80, 48000, 1, 80},   {80, 48000, 2, 96},    {384, 32000, 1, 192}, {1000, 44100, 2, 384}, {288, 48000, 2, 320},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quarnenc::NearestBitRate(c.requested, c.rate, c.channels), c.expected)
        << c.requested << " kbit/s " << c.rate << " Hz " << c.channels << " ch";
}

}  // namespace
