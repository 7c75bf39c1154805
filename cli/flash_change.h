// The one step every command takes before it changes the player's flash.
#pragma once

#include <optional>
#include <string>

namespace cli {

// Makes the flash ready for the change `what` (e.g. "remove slot 3"): the
// player must answer, and the story library's table must be closed, since
// only one table may be open on a player. Returns an error line when the
// change must not go ahead. Safety measures for changes belong here.
std::optional<std::string> BeforeFlashChange(const std::string& what);

// Closes the story library's table: with the player detached for one call,
// open_fat closes and frees everything and opens nothing. Closing writes a
// table that a failed write left pending.
void ReleaseStoryTable();

}  // namespace cli
