/*
 * Snaps a wanted sample rate or bit rate to the closest entry of a fixed table; sample rate and
 * channel count choose the bit-rate table.
 */
#include "quarnenc/layer2_params.h"

#include <cstdlib>

namespace quarnenc {
namespace {

// ISO/IEC 11172-3 Layer II: the single-channel and two-channel sets.
constexpr int kMpeg1Mono[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192};
constexpr int kMpeg1Stereo[] = {64, 96, 112, 128, 160, 192, 224, 256, 320, 384};
// ISO/IEC 13818-3 lower sampling rates, cut where the decoder's own table starts.
constexpr int kMpeg2Mono[] = {8, 16, 24, 32, 40, 48, 56, 64};
constexpr int kMpeg2Stereo[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128};

template <typename T>
int Nearest(int value, std::span<const T> choices) {
  int best = choices.front();
  for (int c : choices) {
    const long dc = std::labs(static_cast<long>(c) - value);
    const long db = std::labs(static_cast<long>(best) - value);
    // The tie test does not rely on the table's order: 72 is 8 away from both 64 and 80, and 80
    // wins.
    if (dc < db || (dc == db && c > best)) best = c;
  }
  return best;
}

}  // namespace

int NearestLayer2SampleRate(int rate) { return Nearest<int>(rate, kLayer2SampleRates); }

std::span<const int> AllowedBitRates(int sampleRate, int channels) {
  // 32000 Hz is the lowest MPEG-1 rate, so 24000 and below use the MPEG-2 tables. A count other
  // than 1 is taken as stereo.
  const bool lower = sampleRate < 32000;
  if (channels == 1) return lower ? std::span<const int>(kMpeg2Mono) : std::span<const int>(kMpeg1Mono);
  return lower ? std::span<const int>(kMpeg2Stereo) : std::span<const int>(kMpeg1Stereo);
}

int NearestBitRate(int requested, int sampleRate, int channels) {
  return Nearest<int>(requested, AllowedBitRates(sampleRate, channels));
}

}  // namespace quarnenc
