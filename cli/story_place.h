// Putting a prepared story file into an entry of the player's table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/story_table_edit.h"

namespace cli {

// Puts `file` (named `title`) into the entry at `position`: a slot through
// the story library, after filling a short table up to it; an entry below
// slot 1 through the file table directly. All of it is one change under
// the safety net, saved as `command` ("put", "replace"). A spinner labelled
// `label` (if not empty) runs on a terminal while the library writes. The
// error line is in the result.
TableEdit PlaceStory(const std::string& command, std::uint32_t position, const std::string& file,
                     const std::string& title, const std::string& label);

// Puts converted stories into their slot positions as one change under the
// safety net (one table write, one undo step), named and placed as one
// PlaceStory after another would. Stories that do not fit after those
// before them are left out before the change starts: their indexes in
// `left`.
TableEdit PlaceStories(const std::string& command, const std::vector<BatchStory>& stories, const std::string& label,
                       std::vector<std::size_t>& left, const BatchExtras& extras = {});

}  // namespace cli
