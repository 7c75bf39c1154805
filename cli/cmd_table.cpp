// taledeck remove | rename | move: changes to the story table itself.
#if defined(TD_HAVE_TALEDECK) && defined(TD_HAVE_HVC208FAT)

#include <cstdio>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/command.h"
#include "cli/story_slots.h"
#include "cli/story_table_edit.h"
#include "cli/util.h"

namespace {

// Edits single entries of the player's story table: removes one, renames one, or moves one to
// another slot. Each handler turns its arguments into table positions, stops with a usage error if
// they do not parse, and passes them to one edit call. The resulting TableEdit goes through
// Report, which prints the error or the changes and chooses the exit status. The registrars at the
// end tie names, help and arguments to the handlers.
int Report(const cli::TableEdit& edit, bool json) {
  // The result comes first, also when Ctrl-C was held during the change.
  if (!edit.ok()) {
    cli::Fail(edit.error);
    return cli::InterruptedStatus(edit).value_or(1);
  }
  if (json) {
    cli::ChangesJson(edit).Print();
  } else {
    const auto lines = cli::DescribeChanges(edit);
    if (lines.empty()) cli::Printf("nothing to change\n");
    for (const auto& line : lines) cli::Printf("%s\n", line.c_str());
  }
  return cli::InterruptedStatus(edit).value_or(0);
}

int Remove(const cli::Options&, const cli::Args& p) {
  // The position can come from a slot or be given directly, so the edit call works with positions
  // only.
  const cli::EntryArg e = cli::ParseEntryArg(p, 0);
  if (!e.error.empty()) return cli::UsageError("remove", e.error);
  return Report(cli::RemoveEntry(e.position), p.Has("json"));
}

int Rename(const cli::Options&, const cli::Args& p) {
  const cli::EntryArg e = cli::ParseEntryArg(p, 1);
  if (!e.error.empty()) return cli::UsageError("rename", e.error);
  // The title is read only after the error check, and it is the one extra word declared as TITLE
  // below.
  return Report(cli::RenameEntry(e.position, e.rest[0]), p.Has("json"));
}

int Move(const cli::Options&, const cli::Args& p) {
  const auto from = cli::ParseSlot(p.Positional()[0]), to = cli::ParseSlot(p.Positional()[1]);
  if (!from || !to) return cli::UsageError("move", "SLOT and NEW_SLOT must be numbers from 1 to 64");
  // Slots become positions here: moving slot 3 to slot 10 moves position 32 to 39.
  return Report(cli::MoveEntry(cli::SlotPosition(*from), cli::SlotPosition(*to)), p.Has("json"));
}

// Shared by the help of remove and move. Being constexpr, it is ready before the registrars are
// built at program start.
constexpr const char* kEmptyEntries =
    "Slot numbers are table positions (slot n is position n + 29), so no other story changes its\n"
    "slot: a story removed before the last entry leaves an empty entry (no data, named \"empty ...\"),\n"
    "and empty entries fill a short table up to a slot that is written.";

// The handlers take no lock themselves; this entry and the two below declare kChange instead.
cli::Registrar remove{{"remove", "Remove the story in SLOT (or at table position N)", kEmptyEntries,
                       [](CLI::App& app) {
                         cli::DeclareEntry(app, "");
                         cli::JsonFlag(app);
                       },
                       Remove, cli::Access::kChange}};
cli::Registrar rename{{"rename", "Rename the story in SLOT",
                       "TITLE follows the title rules of put (14 characters fit, no control characters) and\n"
                       "must differ from every other story's name (ignoring case).",
                       [](CLI::App& app) {
                         cli::DeclareEntry(app, "TITLE");
                         cli::JsonFlag(app);
                       },
                       Rename, cli::Access::kChange}};
cli::Registrar move{{"move", "Move the story in SLOT to NEW_SLOT",
                     "An empty NEW_SLOT takes the story and SLOT becomes empty; a story in NEW_SLOT\n"
                     "changes places with it. " + std::string(kEmptyEntries),
                     [](CLI::App& app) {
                       cli::Positional(app, "SLOT", "");
                       cli::Positional(app, "NEW_SLOT", "");
                       cli::JsonFlag(app);
                     },
                     Move, cli::Access::kChange}};

}  // namespace

#endif
