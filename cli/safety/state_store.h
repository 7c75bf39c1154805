// The host's per-user state folder: for each player, the saved states of
// its last changes (a few generations) and the checksums of the stories the
// host wrote. $TALEDECK_STATE_DIR overrides the folder; TALEDECK_SAFETY=off
// turns the saving off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/safety/player.h"
#include "cli/safety/snapshot.h"

namespace cli::safety {

inline constexpr std::size_t kGenerationsKept = 4;

bool SafetyEnabled();
std::string StateFolder();
// The player's folder, created when `create`; empty when there is none.
std::string PlayerFolder(const Player& player, bool create);

struct Generation {
  std::string path;
  std::string stamp;  // sorts by time
  bool ended = false;  // the change ended with nothing lost
};

// Newest first.
std::vector<Generation> Generations(const Player& player);
// Saves a state before a change; the generation comes back still open.
std::optional<Generation> SaveGeneration(const Player& player, const Snapshot& state, std::string& error);
// The change ended with nothing lost: the state is kept, no longer offered.
bool MarkEnded(Generation& generation);
// A damaged saved state or undo record is renamed out of the way (to
// `path`.damaged): never offered, pruned or deleted again. Warns with
// `why` on standard error.
bool SetAsideDamaged(const std::string& path, const std::string& why);
// Keeps the newest few.
void PruneGenerations(const Player& player);

}  // namespace cli::safety
