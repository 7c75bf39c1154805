// Putting a prepared file into a story slot of the player.
#pragma once

#include <cstdint>
#include <string>

namespace taledeck {

// Story n (1..64) lives at list position n + 29.
inline constexpr std::uint32_t kFirstStoryPosition = 30;
inline constexpr std::uint32_t kStorySlots = 64;

bool ReplaceMusic(std::size_t position, const std::u16string& path);
bool InsertMusicBefore(std::size_t position, const std::u16string& path);
bool InsertFATItemBefore(std::size_t position, const std::u16string& title);
// Hands the list to the file table and writes the new stories' data; true
// only when every new story and the table reached the player.
bool SyncDrivceExV1();

}  // namespace taledeck
