// The story library keeps one table open per process, and only one table
// may be open on a player: anything else that opens the player's table
// closes the story library's first.
#pragma once

namespace cli {

// With the player detached for one call, open_fat closes and frees
// everything and opens nothing. Closing writes a table that a failed write
// left pending.
void ReleaseStoryTable();

}  // namespace cli
