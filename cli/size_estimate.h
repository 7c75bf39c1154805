// What a story will take on the player, told from the input's length
// before anything is encoded.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

enum class StoryCodec { kOrla, kQuarn, kBrisk };

struct StoryShape {
  StoryCodec codec = StoryCodec::kOrla;
  double seconds = 0;
  int sampleRate = 0;  // of the encoder's input
  int channels = 0;    // of the encoder's input
  int kbps = 0;        // asked for (ORLA, Quarn)
};

struct StoryEstimate {
  std::uint64_t bytes = 0;  // the encoded file
  int kbps = 0;             // the rate the encoder will use (0 for Brisk)
  int sampleRate = 0;       // the rate of the encoded stream
  int channels = 0;
};

StoryEstimate EstimateStory(const StoryShape& shape);

// The sample rate of the Quarn stream for an input at `inputRate`.
int QuarnStreamRate(int inputRate);

// The rates a Brisk story may be brought down to (put --sample-rate).
inline constexpr int kBriskMinRate = 8000;
inline constexpr int kBriskMaxRate = 48000;

// The highest common sample rate below `belowRate` at which `seconds` of
// Brisk take fewer cluster bytes than `room`; 0 when even the lowest does
// not. `bytes` gets that story's size.
int BriskRateThatFits(double seconds, int belowRate, std::uint64_t room, std::uint64_t* bytes);

// One line for a bit rate that the Quarn stream moves: "Quarn at 16000 Hz
// mono takes 64 kbit/s, not 100"; empty when it stays.
std::string QuarnRateNote(int asked, int sampleRate, int channels);

// One line for an input rate that a path moves: "PATH_SAYS: the input's
// 8000 Hz is brought to 16000 Hz"; empty when it stays.
std::string RateMoveNote(const std::string& pathSays, int from, int to);

// Bytes the player's table counts for a file: whole 1024-byte clusters.
std::uint64_t ClusterBytes(std::uint64_t bytes);

// "12.3 MiB" style.
std::string HumanBytes(std::uint64_t bytes);

}  // namespace cli
