// taledeck backup FILE | restore FILE: the whole player (table and every
// story) in one file with a manifest and checksums.
#if TD_HAVE_HVC208FAT

#include <cstdio>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/command.h"
#include "cli/json_writer.h"
#include "cli/safety/recovery.h"
#include "cli/table_health.h"
#include "cli/util.h"
#include "platform/interrupts.h"

namespace {

// Both checks run before Backup is called, so a table that DamagedTableLine objects to ends the
// command before any backup work on FILE begins.
int BackupCommand(const cli::Options&, const cli::Args& p) {
  const std::string& file = p.Positional()[0];
  if (const cli::ImageCheck image = cli::CheckImage(false); !image.ok()) return cli::Fail(image.error);
  // A backup holds a player's table and its stories: a table that is no
  // valid one is named, as 'flash check' names it.
  if (const auto damaged = cli::DamagedTableLine()) return cli::Fail("backup: " + *damaged);
  const cli::safety::BackupReport r = cli::safety::Backup(file);
  if (!r.ok) return cli::Fail("backup: " + r.error);
  if (p.Has("json"))
    cli::JsonObject().Add("file", file).Add("stories", r.stories).Add("sectors", r.sectors).Add("bytes", r.bytes).Print();
  else
    cli::Printf("backed up %zu stor%s (%zu sectors, %llu bytes) to %s\n", r.stories, r.stories == 1 ? "y" : "ies",
                r.sectors, static_cast<unsigned long long>(r.bytes), file.c_str());
  return 0;
}

int RestoreCommand(const cli::Options&, const cli::Args& p) {
  // Index 0 is FILE, the one positional that the registration below declares; nothing here tests
  // that it is present.
  const std::string& file = p.Positional()[0];
  const bool dryRun = p.Has("dry-run");
  // A dry run asks CheckImage for reading and a real restore asks for changing, so the image need
  // not pass the stricter request just to see what would be written.
  if (const cli::ImageCheck image = cli::CheckImage(!dryRun); !image.ok()) return cli::Fail(image.error);
  const cli::safety::RestoreReport r = cli::safety::Restore(file, p.Has("force"), dryRun);
  if (r.ok) {
    // The JSON branch is tested before dryRun, so a dry run with --json prints the same keys as a
    // real restore. The two text forms differ: "would write" for a dry run, "restored" for a real
    // one.
    if (p.Has("json"))
      cli::JsonObject()
          .Add("file", file)
          .Add("stories", r.stories)
          .Add("sectors", r.sectors)
          .Add("written", r.written)
          .Add("other_player", r.otherPlayer)
          .Print();
    else if (dryRun)
      cli::Printf("would write %zu sector%s to restore %zu stor%s from %s\n", r.sectors, r.sectors == 1 ? "" : "s",
                  r.stories, r.stories == 1 ? "y" : "ies", file.c_str());
    else
      cli::Printf("restored %zu stor%s from %s: %zu sector%s written, every byte read back equal\n", r.stories,
                  r.stories == 1 ? "y" : "ies", file.c_str(), r.sectors, r.sectors == 1 ? "" : "s");
  }
  // Tested before r.ok and after the result is printed: a restore that completed although it was
  // interrupted still reports its counts, yet exits with the interrupted status and not with 0.
  if (r.interrupted) return plat::kInterruptedStatus;
  return r.ok ? 0 : cli::Fail("restore: " + r.error);
}

// BackupCommand has internal linkage and is reached through this object, which ties the name, the
// help text, the options and the access level together. Options read with p.Has must be declared
// in the lambda here.
cli::Registrar backup{{"backup", "Save the whole player (table and every story) to FILE",
                       "FILE gets the table region and every sector that holds a story, with a manifest\n"
                       "and a checksum for each part; empty entries are not counted as stories. Reads only.\n"
                       "A damaged table is refused, naming the problem as 'taledeck flash check' does.",
                       [](CLI::App& app) {
                         cli::Positional(app, "FILE", "");
                         cli::JsonFlag(app);
                       },
                       BackupCommand, cli::Access::kRead}};
// The access level belongs to the command as a whole, so it is kChange even when --dry-run is
// given; RestoreCommand makes that distinction itself through CheckImage.
cli::Registrar restore{{"restore", "Put a backup made by 'taledeck backup' back",
                        "Checks every checksum of FILE, then writes only the erase sectors that differ and\n"
                        "reads each back. A backup of another player (another chip, or a table that shares\n"
                        "no story with it) is refused unless --force is given.",
                        [](CLI::App& app) {
                          cli::Positional(app, "FILE", "");
                          cli::Flag(app, "--force", "restore also a backup of another player");
                          cli::Flag(app, "--dry-run", "show what would be written, write nothing");
                          cli::JsonFlag(app);
                        },
                        RestoreCommand, cli::Access::kChange}};

}  // namespace

#endif
