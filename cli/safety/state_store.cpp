#include "cli/safety/state_store.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "cli/util.h"
#include "platform/durable_files.h"
#include "platform/system.h"

namespace cli::safety {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOpen = ".open";
constexpr const char* kEnded = ".ended";

}  // namespace

// Only the exact values "off" and "0" turn it off; unset, empty or "OFF" leave it on.
bool SafetyEnabled() {
  const auto v = plat::GetEnv("TALEDECK_SAFETY");
  return !v || (*v != "off" && *v != "0");
}

std::string StateFolder() {
  if (auto v = plat::GetEnv("TALEDECK_STATE_DIR"); v && !v->empty()) return *v;
  const std::string base = plat::UserStateFolder();
  return base.empty() ? std::string() : base + "/taledeck";
}

std::string PlayerFolder(const Player& player, bool create) {
  const std::string base = StateFolder();
  if (base.empty()) return {};
  const std::string folder = base + "/player-" + player.Key();
  std::error_code ec;
  if (create) {
    fs::create_directories(FsPath(folder), ec);
    if (ec) return {};
    plat::SyncFolder(base);
  }
  return fs::is_directory(FsPath(folder), ec) ? folder : std::string();
}

std::vector<Generation> Generations(const Player& player) {
  std::vector<Generation> out;
  const std::string folder = PlayerFolder(player, false);
  if (folder.empty()) return out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(FsPath(folder), ec)) {
    const std::string name = PathText(entry.path().filename());
    if (name.rfind("change-", 0) != 0) continue;
    const std::string ext = PathText(entry.path().extension());
    if (ext != kOpen && ext != kEnded) continue;
    out.push_back({PathText(entry.path()), PathText(entry.path().stem()), ext == kEnded});
  }
  std::sort(out.begin(), out.end(), [](const Generation& a, const Generation& b) { return a.stamp > b.stamp; });
  return out;
}

std::optional<Generation> SaveGeneration(const Player& player, const Snapshot& state, std::string& error) {
  const std::string folder = PlayerFolder(player, true);
  if (folder.empty()) {
    const std::string base = StateFolder();
    if (base.empty()) {
      error = "there is no state folder: no home folder is known ($HOME unset); TALEDECK_STATE_DIR names one";
      return std::nullopt;
    }
    // The system's reason, from the same step again.
    std::error_code ec;
    fs::create_directories(base + "/player-" + player.Key(), ec);
    error = "cannot create the state folder " + base + ": " + (ec ? ec.message() : std::string("not a folder"));
    return std::nullopt;
  }
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "change-%020lld-%d",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                static_cast<int>(::getpid()));
  Generation g{folder + "/" + stamp + kOpen, stamp, false};
  if (!state.Write(g.path, error)) return std::nullopt;
  return g;
}

bool MarkEnded(Generation& g) {
  if (g.ended) return true;
  const std::string to = PathText(FsPath(g.path).replace_extension(kEnded));
  if (!plat::ReplaceFileAtomically(g.path, to)) return false;
  plat::SyncFolder(PathText(FsPath(to).parent_path()));
  g.path = to;
  g.ended = true;
  return true;
}

bool SetAsideDamaged(const std::string& path, const std::string& why) {
  const std::string to = path + ".damaged";
  const bool moved = plat::ReplaceFileAtomically(path, to);
  if (moved) plat::SyncFolder(PathText(FsPath(to).parent_path()));
  Warn(why + (moved ? "; set aside as " + to : "; it could not be set aside") + ", and not used");
  return moved;
}

void PruneGenerations(const Player& player) {
  const auto all = Generations(player);
  for (std::size_t i = kGenerationsKept; i < all.size(); ++i) {
    std::error_code ec;
    fs::remove(FsPath(all[i].path), ec);
  }
}

}  // namespace cli::safety
