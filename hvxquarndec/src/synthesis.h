// Polyphase synthesis of one channel: even/odd matrixing and the window.
#pragma once

#include <cstdint>

namespace quarn {

// The last 16 matrixed blocks of a channel, split by the parity of their
// age. Each column of a parity keeps its 8 newest values side by side,
// newest first, ahead of a runway that new values move into, so the window
// reads them with one load and a new block costs one store per column.
struct SynthesisHistory {
  static constexpr int kRunway = 48;
  alignas(16) std::int16_t column[2][32][kRunway];
  int start[2];  // first of the 8 live values of each half
  int newest;    // the half that holds the newest block

  // The same history as rows of 64 per block for the 256-bit code (see
  // synthesis_avx2.cpp); only one of the two layouts is in use.
  alignas(32) std::int16_t rows[16][64];
  int newestRow;

  void Clear();
};

// Shifts in the block matrixed from x[0..31] and writes 32 output samples,
// with the best code the processor runs.
void SynthesizeBlock(SynthesisHistory& history, const std::int16_t x[32], std::int16_t out[32]);

// The two implementations behind it, for tests and benchmarks.
void SynthesizeBlockBase(SynthesisHistory& history, const std::int16_t x[32], std::int16_t out[32]);
bool HaveAvx2();
void SynthesizeBlockAvx2(SynthesisHistory& history, const std::int16_t x[32], std::int16_t out[32]);

}  // namespace quarn
