// Stories read back from the player through the file table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

class ProgressBar;

struct StoryData {
  std::uint32_t position = 0;
  std::string name;
  std::vector<std::uint8_t> bytes;  // whole clusters, as the table keeps them
};

// Every entry's data, or only the entry at `only`; nullopt with one line
// in `error` when the player or its table cannot be read. An entry beyond
// the table's end is an error naming how many entries there are.
std::optional<std::vector<StoryData>> ReadStories(std::optional<std::uint32_t> only, ProgressBar* progress,
                                                  std::string* error);

}  // namespace cli
