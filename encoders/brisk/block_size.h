// Block sizes of the IMA ADPCM WAV output.
#pragma once

namespace brisk {

inline constexpr int kMinLevel = 1;
inline constexpr int kCommonLevel = 5;
inline constexpr int kMaxLevel = 9;

// Bytes per block: the size most IMA ADPCM WAV files use at this rate for
// level 5 (256 bytes per channel per 11025 Hz step, at least 256), doubled
// or halved per level step within the encoder's 32..8192 bytes.
int BlockAlign(int sampleRate, int channels, int level);

// Samples per channel that one block of `blockAlign` bytes holds: a 4-byte
// header per channel with the first sample, then 4-bit codes.
int SamplesPerBlock(int blockAlign, int channels);

}  // namespace brisk
