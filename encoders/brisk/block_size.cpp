/*
 * Turns a sample rate, channel count and level into a block size in bytes, and a block size into
 * samples per channel.
 */
#include "brisk/block_size.h"

#include <algorithm>

namespace brisk {

int BlockAlign(int sampleRate, int channels, int level) {
  // Integer division floors the step: 16000 Hz gives 1 and 256 bytes, 96000 Hz gives 8 and 2048.
  const int steps = std::max(1, sampleRate / 11025);
  // Power-of-two multiples of 256 per channel.
  int perChannel = 256;
  while (perChannel / 256 * 2 <= steps) perChannel *= 2;
  long bytes = static_cast<long>(perChannel) * channels;
  for (int l = level; l > kCommonLevel; --l) bytes *= 2;
  for (int l = level; l < kCommonLevel; ++l) bytes /= 2;
  return static_cast<int>(std::clamp(bytes, 32L, 8192L));
}

int SamplesPerBlock(int blockAlign, int channels) { return (blockAlign - 4 * channels) * 8 / (4 * channels) + 1; }

}  // namespace brisk
