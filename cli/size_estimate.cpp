/*
 * Predicts how large a story will be from its length and the encoder's settings. Each codec's
 * branch settles the stream's real rate and channels first, then counts whole frames or blocks and
 * turns them into bytes. The search for a lower Brisk rate runs that same estimate over a list of
 * rates and compares the result in whole clusters. The remaining functions word the differences
 * between what was asked for and what the stream will carry. Nothing here keeps state between
 * calls.
 */
#include "cli/size_estimate.h"

#include <cmath>
#include <cstdio>

#include "brisk/block_size.h"
#include "quarnenc/layer2_params.h"

namespace cli {

namespace {

constexpr std::uint64_t kOrlaHeaderBytes = 8;
constexpr int kOrlaFrameSamples = 320;  // at 16 kHz
constexpr int kOrlaRate = 16000;
constexpr std::uint64_t kQuarnEndMarkerBytes = 4;
constexpr int kLayer2FrameSamples = 1152;
constexpr std::uint64_t kBriskHeaderBytes = 60;  // RIFF, fmt with extra, fact, data
constexpr int kBriskChannels = 1;                // the story library asks for mono

// Rounds up, since a last frame that is only partly filled is still written whole: 1.01 s at 16000
// Hz is 50.5 frames of 320 samples and counts as 51. A length or rate of zero or less gives no
// frames.
std::uint64_t Frames(double seconds, int rate, int frameSamples) {
  if (seconds <= 0 || rate <= 0) return 0;
  return static_cast<std::uint64_t>(std::ceil(seconds * rate / frameSamples));
}

}  // namespace

StoryEstimate EstimateStory(const StoryShape& s) {
  StoryEstimate e;
  switch (s.codec) {
    case StoryCodec::kOrla: {
      // kbit/s × 20 ms frames: kbps × 2.5 bytes a frame.
      e.kbps = s.kbps;
      e.sampleRate = kOrlaRate;
      e.channels = 1;
      const std::uint64_t frames = Frames(s.seconds, kOrlaRate, kOrlaFrameSamples);
      // Multiplies before halving, so an odd rate does not lose its half byte in every frame. 51
      // frames at 16 kbit/s are 51 × 16 × 5 / 2 = 2040 bytes, 2048 with the header.
      e.bytes = kOrlaHeaderBytes + frames * static_cast<std::uint64_t>(s.kbps) * 5 / 2;
      break;
    }
    case StoryCodec::kQuarn: {
      e.sampleRate = quarnenc::NearestLayer2SampleRate(s.sampleRate);
      e.channels = s.channels >= 2 ? 2 : 1;
      e.kbps = quarnenc::NearestBitRate(s.kbps, e.sampleRate, e.channels);
      const std::uint64_t frames = Frames(s.seconds, e.sampleRate, kLayer2FrameSamples);
      // One kbit is 125 bytes. A frame is seldom a whole number of bytes, so the rounding is done
      // once for the stream: 100 frames at 128 kbit/s and 44100 Hz come to 41795.9, thus 41796 and
      // the end marker.
      e.bytes = kQuarnEndMarkerBytes +
                static_cast<std::uint64_t>(std::llround(static_cast<double>(frames) * kLayer2FrameSamples *
                                                        e.kbps * 125.0 / e.sampleRate));
      break;
    }
    case StoryCodec::kBrisk: {
      e.sampleRate = s.sampleRate;
      e.channels = kBriskChannels;
      // The block size depends on the sample rate, and the samples in a block on that size, so
      // both are worked out anew for each rate.
      const int align = brisk::BlockAlign(s.sampleRate, kBriskChannels, brisk::kCommonLevel);
      const int perBlock = brisk::SamplesPerBlock(align, kBriskChannels);
      e.bytes = kBriskHeaderBytes + Frames(s.seconds, s.sampleRate, perBlock) * static_cast<std::uint64_t>(align);
      break;
    }
  }
  return e;
}

int QuarnStreamRate(int inputRate) { return quarnenc::NearestLayer2SampleRate(inputRate); }

int BriskRateThatFits(double seconds, int belowRate, std::uint64_t room, std::uint64_t* bytes) {
  // Must stay in falling order, because the first rate that fits is returned as the highest.
  static constexpr int kRates[] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
  for (const int rate : kRates) {
    if (rate >= belowRate) continue;
    StoryShape shape;
    shape.codec = StoryCodec::kBrisk;
    shape.seconds = seconds;
    shape.sampleRate = rate;
    shape.channels = 1;
    // Rounded to clusters before comparing: 2049 bytes need 3072, and so do not fit in a room of
    // 3072. When no rate fits, `bytes` is left untouched.
    const std::uint64_t need = ClusterBytes(EstimateStory(shape).bytes);
    // The story library takes a story only when it needs strictly less.
    if (need < room) {
      if (bytes) *bytes = need;
      return rate;
    }
  }
  return 0;
}

std::string QuarnRateNote(int asked, int sampleRate, int channels) {
  const int got = quarnenc::NearestBitRate(asked, sampleRate, channels);
  if (got == asked) return {};
  return "Quarn at " + std::to_string(sampleRate) + " Hz " + (channels >= 2 ? "stereo" : "mono") + " takes " +
         std::to_string(got) + " kbit/s, not " + std::to_string(asked);
}

std::string RateMoveNote(const std::string& pathSays, int from, int to) {
  if (from == to) return {};
  return pathSays + ": the input's " + std::to_string(from) + " Hz is brought to " + std::to_string(to) + " Hz";
}

// Integer division drops the remainder: 1 and 1024 both give 1024, 1025 gives 2048, and 0 stays 0.
std::uint64_t ClusterBytes(std::uint64_t bytes) { return (bytes + 1023) / 1024 * 1024; }

std::string HumanBytes(std::uint64_t n) {
  char buf[64];
  if (n >= 1024 * 1024)
    std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(n) / 1048576.0);
  else if (n >= 1024)
    std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(n) / 1024.0);
  else
    std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(n));
  return buf;
}

}  // namespace cli
