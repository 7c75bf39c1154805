// The speech that the round trips encode, and what a decoded copy of it
// must keep.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/wide_char.h"
#include "testkit/test_audio.h"

namespace {

// 2.4 s of speech, 16 kHz mono: espeak-ng -s 160 "Once upon a time, a little
// bear.", brought to 16 kHz with sox.
const std::string kSpeech = std::string(TD_TEST_DATA_DIR) + "/data/speech16k.wav";

testkit::Pcm LoadSpeech() {
  auto pcm = testkit::ReadWav(kSpeech);
  EXPECT_TRUE(pcm) << kSpeech;
  return pcm ? *pcm : testkit::Pcm{};
}

void ReportSnr(const std::string& what, double db) {
  std::printf("[ SNR      ] %s: %.1f dB\n", what.c_str(), db);
  ::testing::Test::RecordProperty("snr_db", std::to_string(db));
}

// An ASCII path in the exports' wide form.
std::basic_string<TDWCHAR> Wide(const std::string& path) { return {path.begin(), path.end()}; }

// The WAV at decodedPath holds the speech, mono at its rate, with at least
// minSnr dB.
void ExpectSpeechBack(const std::string& decodedPath, const std::string& what, double minSnr) {
  const testkit::Pcm src = LoadSpeech();
  const auto decoded = testkit::ReadWav(decodedPath);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->sampleRate, src.sampleRate);
  ASSERT_EQ(decoded->channels, 1);
  EXPECT_GE(decoded->frames() + 320, src.frames());
  const auto snr = testkit::MeasureSnr(src.samples, decoded->samples, 1200);
  ReportSnr(what, snr.db);
  EXPECT_GE(snr.db, minSnr) << "lag " << snr.lag;
}

}  // namespace
