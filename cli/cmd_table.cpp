// taledeck remove | rename | move: changes to the story table itself.
#if defined(TD_HAVE_TALEDECK) && defined(TD_HAVE_HVC208FAT)

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/story_slots.h"
#include "cli/story_table_edit.h"
#include "cli/util.h"

namespace {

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

int Remove(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {"json"}, {"position"});
  if (!p.ok()) return cli::UsageError("remove", p.error());
  const cli::EntryArg e = cli::ParseEntryArg(p, 0);
  if (!e.error.empty()) return cli::UsageError("remove", e.error);
  return Report(cli::RemoveEntry(e.position), p.Has("json"));
}

int Rename(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {"json"}, {"position"});
  if (!p.ok()) return cli::UsageError("rename", p.error());
  const cli::EntryArg e = cli::ParseEntryArg(p, 1);
  if (!e.error.empty()) return cli::UsageError("rename", e.error);
  return Report(cli::RenameEntry(e.position, e.rest[0]), p.Has("json"));
}

int Move(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {"json"}, {});
  if (!p.ok()) return cli::UsageError("move", p.error());
  if (p.Positional().size() != 2) return cli::UsageError("move", "needs SLOT and NEW_SLOT");
  const auto from = cli::ParseSlot(p.Positional()[0]), to = cli::ParseSlot(p.Positional()[1]);
  if (!from || !to) return cli::UsageError("move", "SLOT and NEW_SLOT must be numbers from 1 to 64");
  return Report(cli::MoveEntry(cli::SlotPosition(*from), cli::SlotPosition(*to)), p.Has("json"));
}

constexpr const char* kEmptyEntries =
    "Slot numbers are table positions (slot n is position n + 29), so no other story changes its\n"
    "slot: a story removed before the last entry leaves an empty entry (no data, named \"empty ...\"),\n"
    "and empty entries fill a short table up to a slot that is written.";

cli::Registrar remove{{"remove", "SLOT | --position N [--json]", "Remove the story in SLOT (or at table position N)",
                       std::string(kEmptyEntries) + "\n--position N  an entry below slot 1 (0 to 29) or any slot's position",
                       Remove, cli::Access::kChange}};
cli::Registrar rename{{"rename", "SLOT TITLE | --position N TITLE [--json]", "Rename the story in SLOT",
                       "TITLE follows the title rules of put (14 characters fit, no control characters) and\n"
                       "must differ from every other story's name (ignoring case).",
                       Rename, cli::Access::kChange}};
cli::Registrar move{{"move", "SLOT NEW_SLOT [--json]", "Move the story in SLOT to NEW_SLOT",
                     "An empty NEW_SLOT takes the story and SLOT becomes empty; a story in NEW_SLOT\n"
                     "changes places with it. " + std::string(kEmptyEntries),
                     Move, cli::Access::kChange}};

}  // namespace

#endif
