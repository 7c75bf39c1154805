// Files that must survive a crash: flushed to the disk, replaced in one
// step, kept in the user's state folder.
#pragma once

#include <string>

namespace plat {

// Flushes a file's data and size to the disk.
bool SyncFile(const std::string& path);
// Flushes a folder's entries (a new or renamed file in it) to the disk.
bool SyncFolder(const std::string& path);
// Puts `from` in the place of `to` in one step, replacing `to`.
bool ReplaceFileAtomically(const std::string& from, const std::string& to);
// The per-user folder for state that outlives a run: $XDG_STATE_HOME, else
// ~/.local/state (no trailing '/'); Windows %LOCALAPPDATA%; empty when
// neither is known.
std::string UserStateFolder();
// The per-user folder for data: $XDG_DATA_HOME, else ~/.local/share;
// Windows %LOCALAPPDATA% (no trailing separator); empty when none is known.
std::string UserDataFolder();

}  // namespace plat
