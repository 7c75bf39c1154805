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

// Bytes the player's table counts for a file: whole 1024-byte clusters.
std::uint64_t ClusterBytes(std::uint64_t bytes);

// "12.3 MiB" style.
std::string HumanBytes(std::uint64_t bytes);

}  // namespace cli
