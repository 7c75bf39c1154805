// Putting a prepared file into a story slot of the player.
#pragma once

#include <cstdint>
#include <string>

#include "taledeck/taledeck_layout.h"

namespace taledeck {

inline constexpr std::uint32_t kFirstStoryPosition = TALEDECK_FIRST_STORY_POSITION;
inline constexpr std::uint32_t kStorySlots = TALEDECK_STORY_SLOTS;

bool ReplaceMusic(std::size_t position, const std::u16string& path);
bool InsertMusicBefore(std::size_t position, const std::u16string& path);
bool InsertFATItemBefore(std::size_t position, const std::u16string& title);
// Hands the list to the file table and writes the new stories' data; true
// only when every new story and the table reached the player.
bool SyncDrivceExV1();

}  // namespace taledeck
