// What a story on the player holds, told from its own bytes, and its audio
// decoded to a WAV file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct StoryAudio {
  std::string codec;           // "orla", "quarn", "brisk", "empty" or "other"
  std::optional<int> kbps;     // bit rate
  std::optional<double> seconds;
  std::optional<int> sampleRate;
};

StoryAudio DescribeStory(const std::vector<std::uint8_t>& bytes);

// Decodes a story's bytes to a 16-bit PCM WAV file at `wavPath`; an error
// line when it is no audio this build decodes.
std::optional<std::string> DecodeStory(const std::vector<std::uint8_t>& bytes, const std::string& wavPath);

}  // namespace cli
