// Sample and bit rates that the Quarn stream may use.
#pragma once

#include <span>

namespace quarnenc {

// The sample rates of Layer II (ISO/IEC 11172-3 and 13818-3).
inline constexpr int kLayer2SampleRates[] = {16000, 22050, 24000, 32000, 44100, 48000};

// The Layer II sample rate nearest to `rate`; a tie goes to the higher one.
int NearestLayer2SampleRate(int rate);

// Bit rates (kbit/s, ascending) for a stream of this sample rate and channel
// count. At the lower sampling rates the player's decoder reads one channel
// above 64 kbit/s and two channels above 128 kbit/s with a table of its own,
// so those rates are left out.
std::span<const int> AllowedBitRates(int sampleRate, int channels);

// The allowed bit rate nearest to `requested`; a tie goes to the higher one.
int NearestBitRate(int requested, int sampleRate, int channels);

}  // namespace quarnenc
