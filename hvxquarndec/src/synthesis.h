// Polyphase synthesis of one channel: even/odd matrixing and the window.
#pragma once

#include <cstdint>

namespace quarn {

// The last 16 matrixed blocks of a channel. Blocks sit in 16 slots by
// parity; each column keeps its 8 slots of one parity twice over, so the
// window always finds the 8 values it needs side by side.
struct SynthesisHistory {
  alignas(16) std::int16_t ring[2][32][16];
  int newest;  // slot of the newest block

  void Clear();
};

// Shifts in the block matrixed from x[0..31] and writes 32 output samples.
void SynthesizeBlock(SynthesisHistory& history, const std::int16_t x[32], std::int16_t out[32]);

}  // namespace quarn
