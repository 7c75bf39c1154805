#include "cli/safety/undo_store.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "cli/safety/state_store.h"
#include "platform/durable_files.h"

namespace cli::safety {

namespace fs = std::filesystem;

namespace {

constexpr const char* kKept = ".undo";
constexpr const char* kUndone = ".undone";

std::string Folder(const Player& player, const std::string& imageKey, bool create) {
  const std::string base = PlayerFolder(player, create);
  if (base.empty()) return {};
  const std::string folder = base + "/undo-" + imageKey;
  std::error_code ec;
  if (create) {
    fs::create_directories(folder, ec);
    if (ec) return {};
    plat::SyncFolder(base);
  }
  return fs::is_directory(folder, ec) ? folder : std::string();
}

// Every record, undone ones too, newest first.
std::vector<UndoRecord> AllRecords(const std::string& folder) {
  std::vector<UndoRecord> out;
  std::error_code ec;
  if (folder.empty()) return out;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string ext = entry.path().extension().string();
    if (ext != kKept && ext != kUndone) continue;
    out.push_back({entry.path().string(), entry.path().stem().string(), ext == kUndone});
  }
  std::sort(out.begin(), out.end(), [](const UndoRecord& a, const UndoRecord& b) { return a.id > b.id; });
  return out;
}

void Prune(const std::string& folder) {
  std::uint64_t bytes = 0;
  std::size_t kept = 0;
  for (const UndoRecord& r : AllRecords(folder)) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(r.path, ec);
    // An undone change cannot come back once another followed it.
    bool drop = r.undone;
    if (!drop && kept > 0 && (kept >= kUndoRecordsKept || bytes + size > kUndoBytesKept)) drop = true;
    if (drop) {
      fs::remove(r.path, ec);
      continue;
    }
    ++kept;
    bytes += size;
  }
}

}  // namespace

std::string UndoBoundText() {
  return "Undo records: the last " + std::to_string(kUndoRecordsKept) + " changes of each player, within " +
         std::to_string(kUndoBytesKept >> 20) +
         " MiB on disk,\nthe oldest dropped first (that holds at least 8 changes even of a full\n"
         "16 MiB player); TALEDECK_SAFETY=off keeps none.";
}

std::vector<UndoRecord> UndoRecords(const Player& player, const std::string& imageKey) {
  std::vector<UndoRecord> out = AllRecords(Folder(player, imageKey, false));
  std::erase_if(out, [](const UndoRecord& r) { return r.undone; });
  return out;
}

bool SaveUndoRecord(const Player& player, const std::string& imageKey, const Snapshot& record, std::string& error) {
  const std::string folder = Folder(player, imageKey, true);
  if (folder.empty()) {
    error = "cannot create the state folder " + StateFolder();
    return false;
  }
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  char id[64];
  std::snprintf(id, sizeof id, "%020lld-%d",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                static_cast<int>(::getpid()));
  if (!record.Write(folder + "/" + id + kKept, error)) return false;
  Prune(folder);
  return true;
}

bool MarkUndone(const UndoRecord& record) {
  const std::string to = fs::path(record.path).replace_extension(kUndone).string();
  if (!plat::ReplaceFileAtomically(record.path, to)) return false;
  plat::SyncFolder(fs::path(to).parent_path().string());
  return true;
}

}  // namespace cli::safety
