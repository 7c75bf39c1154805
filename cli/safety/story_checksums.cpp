#include "cli/safety/story_checksums.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "cli/safety/state_store.h"
#include "platform/durable_files.h"
#include "platform/files.h"

namespace cli::safety {

namespace {

std::string RecordPath(const Player& player, bool create) {
  const std::string folder = PlayerFolder(player, create);
  return folder.empty() ? std::string() : folder + "/stories.tsv";
}

}  // namespace

// No folder, no file and an unreadable file all give an empty list, the same as a player without
// records.
std::vector<StoryChecksum> LoadStoryChecksums(const Player& player) {
  std::vector<StoryChecksum> out;
  const std::string path = RecordPath(player, false);
  if (path.empty()) return out;
  const auto bytes = plat::ReadWholeFile(path);
  if (!bytes) return out;
  std::istringstream in(std::string(bytes->begin(), bytes->end()));
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    StoryChecksum c;
    std::string crc;
    // The tab ends the numbers, and the rest of the line is the name, spaces included. A line that
    // does not fit this form is skipped.
    if (!(w >> crc >> c.clusters >> c.length) || w.get() != '\t') continue;
    std::getline(w, c.name);
    c.crc = static_cast<std::uint32_t>(std::strtoul(crc.c_str(), nullptr, 16));
    out.push_back(std::move(c));
  }
  return out;
}

bool RecordStoryChecksums(const Player& player, const std::vector<StoryChecksum>& stories,
                          const std::vector<std::string>& names,
                          const std::vector<std::pair<std::string, std::string>>& renamed) {
  std::vector<StoryChecksum> records = LoadStoryChecksums(player);
  // All at once, so that two stories that change names keep their own records.
  std::vector<std::string> newNames(records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    for (const auto& [before, now] : renamed)
      if (records[i].name == before) newNames[i] = now;
  for (std::size_t i = 0; i < records.size(); ++i)
    if (!newNames[i].empty()) records[i].name = newNames[i];
  for (const StoryChecksum& s : stories) {
    std::erase_if(records, [&](const StoryChecksum& r) { return r.name == s.name; });
    records.push_back(s);
  }
  std::erase_if(records, [&](const StoryChecksum& r) { return std::find(names.begin(), names.end(), r.name) == names.end(); });
  const std::string path = RecordPath(player, true);
  if (path.empty()) return false;
  std::string text;
  char crc[16];
  for (const StoryChecksum& r : records) {
    std::snprintf(crc, sizeof crc, "%08x", r.crc);
    text += std::string(crc) + " " + std::to_string(r.clusters) + " " + std::to_string(r.length) + "\t" + r.name + "\n";
  }
  plat::TempFile temp(plat::SiblingTempPath(path), plat::TempFile::Interrupts::kRemove);
  {
    plat::File f = plat::File::Open(temp.path(), plat::File::Mode::kCreate);
    if (!f || !f.Write(text.data(), text.size()) || !f.Flush() || !f.Close()) return false;
  }
  if (!plat::ReplaceFileAtomically(temp.path(), path)) return false;
  temp.Release();
  return true;
}

// The cluster count must match as well, so a story of the same name but another size is not
// checked against this record.
const StoryChecksum* FindChecksum(const std::vector<StoryChecksum>& records, const std::string& name,
                                  std::uint32_t clusters) {
  for (const StoryChecksum& r : records)
    if (r.name == name && r.clusters == clusters) return &r;
  return nullptr;
}

}  // namespace cli::safety
