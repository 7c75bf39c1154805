/*
 * Answers two questions about the attached player and reports the answers without repairing. One
 * looks up the saved state that matches the player and tells whether its change left damage; the
 * other reads each recorded story back and compares its checksum. Without an identified player
 * both return their defaults, so an empty result does not prove that anything was compared.
 */
#include "cli/safety/deep_check.h"

#include "cli/safety/checksum.h"
#include "cli/safety/flash_change.h"
#include "cli/safety/story_checksums.h"
#include "cli/util.h"

namespace cli::safety {

SavedStateCheck CheckSavedState() {
  SavedStateCheck c;
  hvcfat::FlashPort& flash = hvcfat::PlayerFlash();
  std::string error;
  const auto player = IdentifyPlayer(flash, error);
  if (!player) return c;
  const auto saved = FindSavedState(*player, flash);
  if (!saved || saved->generation.ended || saved->judgement.verdict != Verdict::kDamaged) return c;
  c.recoverable = true;
  std::string lost;
  const auto& names = saved->judgement.lost;
  // At most five names are quoted; seven lost stories give five names and " and 2 more".
  for (std::size_t i = 0; i < names.size() && i < 5; ++i) lost += (lost.empty() ? "'" : ", '") + names[i] + "'";
  if (names.size() > 5) lost += " and " + std::to_string(names.size() - 5) + " more";
  c.problem = "the last change (" + saved->state.Get("command") + ") did not end cleanly: " + saved->judgement.why +
              (lost.empty() ? "" : " (" + lost + ")");
  return c;
}

DeepCheck CheckStoryChecksums() {
  DeepCheck d;
  hvcfat::FlashPort& flash = hvcfat::PlayerFlash();
  std::string error;
  const auto player = IdentifyPlayer(flash, error);
  if (!player) return d;
  const hvcfat::TableInspection t = InspectFlash(flash, false);
  if (!t.readable) return d;
  const std::vector<StoryChecksum> records = LoadStoryChecksums(*player);
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i < t.chains.size(); ++i) {
    if (t.chains[i].empty()) continue;  // an entry without data
    const std::string name = Utf8(t.names[i]);
    const StoryChecksum* r = FindChecksum(records, name, static_cast<std::uint32_t>(t.chains[i].size()));
    if (!r) {
      ++d.unrecorded;
      continue;
    }
    ++d.checked;
    // The length is tested before Crc32 runs, so a record longer than the clusters read cannot
    // take it past the buffer. A failed read counts as the same problem.
    if (!ReadClusters(flash, *player, t.chains[i], data) || r->length > data.size() ||
        Crc32(data.data(), r->length) != r->crc)
      d.problems.push_back("'" + name + "': its data differs from what the host wrote (checksum)");
  }
  return d;
}

}  // namespace cli::safety
