// Checksums of the stories as the host wrote them, per player, for
// 'flash check --deep'.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/safety/player.h"

namespace cli::safety {

struct StoryChecksum {
  std::string name;  // UTF-8
  std::uint32_t clusters = 0;
  std::uint32_t length = 0;  // bytes the host wrote; the rest of the last cluster is not counted
  std::uint32_t crc = 0;
};

std::vector<StoryChecksum> LoadStoryChecksums(const Player& player);
// Moves the records of `renamed` stories (before, now) to their new names,
// records `stories` and forgets the records of stories no longer in `names`.
bool RecordStoryChecksums(const Player& player, const std::vector<StoryChecksum>& stories,
                          const std::vector<std::string>& names,
                          const std::vector<std::pair<std::string, std::string>>& renamed = {});

// The record of a story on the player, or null.
const StoryChecksum* FindChecksum(const std::vector<StoryChecksum>& records, const std::string& name,
                                  std::uint32_t clusters);

}  // namespace cli::safety
