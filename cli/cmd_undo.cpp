// taledeck undo | history: taking back the player's last changes from the
// records the host keeps of what each change overwrote.
#if TD_HAVE_HVC208FAT

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/command.h"
#include "cli/json_writer.h"
#include "cli/safety/undo.h"
#include "cli/safety/undo_store.h"
#include "cli/util.h"
#include "platform/interrupts.h"

namespace {

using cli::safety::UndoneChange;

// Used by both commands, so a change has the same fields in either output. The time stays in raw
// seconds here, while the text list formats it. The object is returned by value so that
// HistoryCommand can append "next" to it.
cli::JsonObject ChangeJson(const UndoneChange& c) {
  cli::JsonObject j;
  j.Add("id", c.id).Add("command", c.command).Add("summary", c.summary).Add("time", c.time);
  return j;
}

// std::localtime returns null for a time it cannot represent, and the text then stays "?". Its
// result lives in a shared static buffer, so it is formatted at once and not kept.
std::string LocalTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  const std::tm* local = std::localtime(&t);
  char text[32] = "?";
  if (local) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
  return text;
}

std::string Sectors(std::size_t n) { return std::to_string(n) + " sector" + (n == 1 ? "" : "s"); }

int UndoCommand(const cli::Options&, const cli::Args& p) {
  const bool dryRun = p.Has("dry-run");
  // A dry run takes the same path through Undo, so both modes fill the same report and only the
  // wording differs.
  const cli::safety::UndoReport r = cli::safety::Undo(dryRun);
  if (r.ok) {
    if (p.Has("json"))
      cli::JsonObject()
          .AddObject("undone", ChangeJson(r.change))
          .Add("sectors_written", r.sectors)
          .Add("dry_run", dryRun)
          .Print();
    else if (dryRun)
      cli::Printf("would undo %s: %s to write\n", r.change.summary.c_str(), Sectors(r.sectors).c_str());
    else
      cli::Printf("undid %s: %s written, every byte read back equal\n", r.change.summary.c_str(),
                  Sectors(r.sectors).c_str());
  }
  // Tested after the report is printed, so an undo that succeeded is still announced when an
  // interrupt came in. The interrupt status wins over both success and the error text.
  if (r.interrupted) return plat::kInterruptedStatus;
  return r.ok ? 0 : cli::Fail("undo: " + r.error);
}

int HistoryCommand(const cli::Options&, const cli::Args& p) {
  const cli::safety::HistoryReport h = cli::safety::History();
  if (!h.ok) return cli::Fail("history: " + h.error);
  if (p.Has("json")) {
    std::vector<cli::JsonObject> rows;
    // The list is newest first, so index 0 is the change that undo takes next; the text output
    // marks the same row with *.
    for (std::size_t i = 0; i < h.changes.size(); ++i) rows.push_back(ChangeJson(h.changes[i]).Add("next", i == 0));
    cli::JsonObject().AddArray("changes", rows).Print();
    return 0;
  }
  if (h.changes.empty()) cli::Printf("no change to undo\n");
  for (std::size_t i = 0; i < h.changes.size(); ++i)
    cli::Printf("%s %s  %-13s %s\n", i == 0 ? "*" : " ", LocalTime(h.changes[i].time).c_str(),
                h.changes[i].command.c_str(), h.changes[i].summary.c_str());
  if (!h.changes.empty()) cli::Printf("'taledeck undo' takes back the change marked *\n");
  // Both the noun and the pronoun follow the count: 1 gives "change ... after it", 2 gives
  // "changes ... after them".
  if (h.blocked)
    cli::Printf("%zu older change%s cannot be undone: the player was changed after %s outside the host\n", h.blocked,
                h.blocked == 1 ? "" : "s", h.blocked == 1 ? "it" : "them");
  return 0;
}

// Must stay above the two registrars: objects in one source file are initialised in the order they
// are defined, and both help texts read this string while they are built at start-up.
const std::string kKept = cli::safety::UndoBoundText();

// Access belongs to the command, not to its options, so the player is locked for a change even
// under --dry-run.
cli::Registrar undo{{"undo", "Put the player back as it was before its last change",
                     "Takes back the newest change that is not undone yet (put, replace, remove, rename,\n"
                     "move, flash defrag, restore); run it again for the one before. Writes only the\n"
                     "erase sectors that differ and reads each back. Refuses when the player no longer\n"
                     "holds what that change left (it was changed outside the host).\n" +
                         kKept,
                     [](CLI::App& app) {
                       cli::Flag(app, "--dry-run", "say what it would write, write nothing");
                       cli::JsonFlag(app);
                     },
                     UndoCommand, cli::Access::kChange}};
cli::Registrar history{{"history", "List the player's changes that 'taledeck undo' can take back",
                        "Newest first: the time, the command and what it did; * marks the one undo takes\n"
                        "next (\"next\": true in JSON).\n" +
                            kKept,
                        [](CLI::App& app) { cli::JsonFlag(app); }, HistoryCommand, cli::Access::kRead}};

}  // namespace

#endif
