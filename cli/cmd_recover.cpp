// taledeck flash recover: puts back what a change that did not end cleanly
// may have cost, from the state the host saved before it.
#if TD_HAVE_HVC208FAT

#include <cstdio>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/command.h"
#include "cli/json_writer.h"
#include "cli/safety/recovery.h"
#include "cli/util.h"
#include "platform/interrupts.h"

namespace {

// Each item goes through cli::JsonString, so the result is a complete JSON value that Recover can
// hand to AddRaw. An empty vector gives [].
std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + cli::JsonString(items[i]);
  return out + "]";
}

// The opening quote comes with the separator, so a and b give 'a', 'b'. An empty list becomes the
// word none, which keeps the sentence in Recover complete.
std::string Names(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", '" : "'") + items[i] + "'";
  return out.empty() ? "none" : out;
}

// The report is printed before the exit status is chosen, so a failed or interrupted run still
// shows what was found. A failure with nothing needed prints no report in text mode, just the
// error at the end.
int Recover(const cli::Options&, const cli::Args& p) {
  const bool dryRun = p.Has("dry-run");
  if (const cli::ImageCheck image = cli::CheckImage(!dryRun); !image.ok()) return cli::Fail("flash recover: " + image.error);
  const cli::safety::RecoverReport r = cli::safety::Recover(dryRun);
  if (p.Has("json")) {
    cli::JsonObject()
        .Add("ok", r.ok)
        .Add("found", r.found)
        .Add("needed", r.needed)
        .Add("command", r.command)
        .Add("reason", r.why)
        .Add("table", r.tableBack)
        .AddRaw("stories", JsonList(r.stories))
        .Add("sectors", r.sectors)
        .Add("written", r.written)
        .Add("error", r.error)
        .Print();
  } else if (r.ok && !r.found) {
    cli::Printf("nothing to recover: no saved state matches this player, and its table is whole\n");
  } else if (r.ok && !r.needed) {
    cli::Printf("nothing to recover: the last change (%s) left nothing lost\n", r.command.c_str());
  } else if (r.needed) {
    // This branch does not ask for r.ok: a recovery that failed still names the change and the
    // stories concerned.
    cli::Printf("the last change (%s) did not end cleanly: %s\n", r.command.c_str(), r.why.c_str());
    // The verb follows the state of the report: conditional for a dry run, past once r.written is
    // set, and "putting back" when the sectors were not all dealt with.
    cli::Printf("%s %zu sector%s: %s%s\n", dryRun ? "would put back" : (r.written ? "put back" : "putting back"),
                r.sectors, r.sectors == 1 ? "" : "s", r.tableBack ? "the table of before, with the stories " : "the stories ",
                Names(r.stories).c_str());
    if (r.written) cli::Printf("every byte read back equal\n");
  }
  // Interruption is tested before r.ok, so that the caller gets the interrupted status and not the
  // one of an ordinary failure.
  if (r.interrupted) return plat::kInterruptedStatus;
  if (!r.ok) return cli::Fail("flash recover: " + r.error);
  return 0;
}

// The access is fixed for the command as a whole, so kChange holds for a dry run too.
cli::Registrar recover{{"flash recover",
                        "Put back what a failed or interrupted change to the player may have lost",
                        "Before every change to the flash the host keeps the table region and the data\n"
                        "that the change could overwrite. This finds the newest such state that matches\n"
                        "the player, shows what it puts back, writes only the sectors that differ (whole\n"
                        "erase sectors) and reads every byte back. When the change itself had finished,\n"
                        "its result is kept.",
                        [](CLI::App& app) {
                          cli::Flag(app, "--dry-run", "show what would be put back, write nothing");
                          cli::JsonFlag(app);
                        },
                        Recover, cli::Access::kChange}};

}  // namespace

#endif
