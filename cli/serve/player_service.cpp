/*
 * Answers the page's operations by running this same program as a child process on the player
 * image, then turning its exit code, last JSON line and last error line into an Outcome. Host does
 * the run; Change wraps it for commands that answer with plain JSON, while the exports, the backup
 * and the batch methods call Host themselves and shape their own answers. Error lines go through
 * the replacements from Hidden, which put an upload's own name where the child printed its path in
 * the work folder.
 */
#include "cli/serve/player_service.h"

#include <filesystem>
#include <system_error>

#include "cli/command.h"
#include "cli/util.h"
#include "platform/process.h"

namespace serve {

namespace fs = std::filesystem;

bool HostHasCommand(const std::string& path) {
  for (const auto& c : cli::Commands())
    if (c.path == path) return true;
  return false;
}

bool HostCommandTakes(const std::string& path, const std::string& option) {
  // Usage and help are searched as text, so an option counts as taken as soon as either mentions
  // it; an unknown command takes none.
  for (const auto& c : cli::Commands())
    if (c.path == path) return c.usage.find(option) != std::string::npos || c.help.find(option) != std::string::npos;
  return false;
}

struct PlayerService::Ran {
  int exitCode = -1;
  std::string json;   // the last JSON line it printed
  std::string error;  // its last error line, without the program's prefix
};

namespace {

// The last line that is not a note of waiting; with `jsonOnly`, the last
// that starts an object.
std::string LastLine(const std::string& text, bool jsonOnly) {
  std::string last;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    // The '\r' of a "\r\n" ending has to go first, or the cut after the last '\r' would leave
    // nothing: "10%\r50%\r\n" gives "50%".
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A progress line drawn over itself leaves only its last state.
    if (const auto cr = line.rfind('\r'); cr != std::string::npos) line = line.substr(cr + 1);
    const bool skip = line.empty() || (jsonOnly ? line.front() != '{' : IsWaitingLine(line));
    if (!skip) last = line;
    pos = end + 1;
  }
  return last;
}

// "taledeck put: reason (see ...)" and "taledeck: reason" become "reason".
std::string PlainError(std::string line) {
  // Cut at the first ": " only, so "taledeck put: bad rate: 5" becomes "bad rate: 5"; a line
  // without the program's name in front keeps its colons.
  if (line.rfind("taledeck", 0) == 0) {
    const auto colon = line.find(": ");
    if (colon != std::string::npos) line = line.substr(colon + 2);
  }
  const auto see = line.find(" (see 'taledeck");
  if (see != std::string::npos) line = line.substr(0, see);
  return line;
}

Outcome NotYet(const std::string& what) {
  return ErrorOutcome(501, what + " is not available yet in this version of taledeck");
}

// Two files from slot 3 give "put 3 PATH PATH --codec CODEC --json", the paths in upload order.
// Without a rate the option is left out and the child decides.
std::vector<std::string> BatchArgs(const BatchPut& q, bool dryRun) {
  std::vector<std::string> args = {"put", q.request.firstFree ? "--first-free" : std::to_string(q.request.firstSlot)};
  for (const Upload& u : q.uploads) args.push_back(u.path);
  args.insert(args.end(), {"--codec", q.request.codec, "--json"});
  if (q.request.rate) args.insert(args.end(), {"--rate", std::to_string(*q.request.rate)});
  if (dryRun) args.push_back("--dry-run");
  // One file into a slot is put's single form unless it is told otherwise:
  // the page gets a batch's result either way.
  else if (!q.request.firstFree && q.uploads.size() == 1) args.insert(args.end(), {"-j", "1"});
  return args;
}

Replacements ShownNames(const BatchPut& q) {
  Replacements shown;
  for (const Upload& u : q.uploads) shown.emplace_back(u.path, u.name);
  return shown;
}

std::string StoryFileName(const std::string& title, std::uint32_t position, const std::string& ext) {
  return (title.empty() ? "story-" + std::to_string(position) : title) + ext;
}

}  // namespace

PlayerService::PlayerService(std::string image, std::string workDir)
    : image_(std::move(image)), workDir_(std::move(workDir)), self_(plat::SelfExecutable()) {}

// Only makes a name, such as "work-1.mrc" on the first call; the child writes the file. The
// counter keeps two results from sharing one path.
std::string PlayerService::NewWorkPath(const std::string& suffix) {
  return (fs::path(workDir_) / ("work-" + std::to_string(++counter_) + suffix)).string();
}

Replacements PlayerService::Hidden(const Replacements& shown) const {
  // Whole paths first, then the bare names the child may print, then
  // whatever else lies in the work folder.
  Replacements r = shown;
  // These must follow the whole paths: a bare name replaced first would break up the path and
  // leave its folder showing.
  for (const auto& [path, name] : shown) r.emplace_back(cli::PathText(cli::FsPath(path).filename()), name);
  std::error_code ec;
  // The child may print the folder with its links resolved, so both spellings are replaced; when
  // resolving fails, the second is empty and skipped.
  const std::string real = fs::weakly_canonical(workDir_, ec).string();
  for (const std::string& dir : {workDir_, ec ? std::string() : real}) {
    // An empty folder would make the pairs below a bare "/" and "\\", stripped from all text.
    if (dir.empty()) continue;
    // With the separator first, "/w/work-4.mrc" becomes "work-4.mrc"; the folder on its own is
    // replaced last, by words.
    r.emplace_back(dir + "/", "");
    r.emplace_back(dir + "\\", "");
    r.emplace_back(dir, "the server's work folder");
  }
  return r;
}

// `args` must hold at least the command, since its first word goes into the fallback error below.
PlayerService::Ran PlayerService::Host(const std::vector<std::string>& args, const Progress* progress) {
  plat::ProgramRun run;
  run.argv = {self_, "--image", image_};
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  // The story library stages copies in the current folder: keep them ours.
  run.cwd = workDir_;
  // The pointer may be null and the function it points to empty; the child is then run without a
  // progress pipe.
  if (progress && *progress) {
    run.lineFdVar = "TALEDECK_PROGRESS_FD";
    run.onLine = [progress](const std::string& line) {
      if (const auto step = ParseProgressLine(line)) (*progress)(step->label, step->percent);
    };
  }
  const plat::ProgramResult r = plat::RunProgram(run);
  Ran ran;
  ran.exitCode = r.started ? r.exitCode : -1;
  ran.json = LastLine(r.out, true);
  ran.error = PlainError(LastLine(r.err, false));
  // Gives every failed run an error text, as callers build their message from it.
  if (!r.started) ran.error = "cannot start " + self_;
  else if (ran.exitCode != 0 && ran.error.empty()) ran.error = "taledeck " + args.front() + " failed";
  return ran;
}

Outcome PlayerService::Change(const std::string& command, const std::vector<std::string>& args,
                              const Progress* progress, const Replacements& shown) {
  if (!HostHasCommand(command)) return NotYet("'" + command + "'");
  const Ran r = Host(args, progress);
  const Replacements hidden = Hidden(shown);
  // Missing or unreadable output becomes "{}": on success the page still gets an object, and on
  // failure ErrorBody is given an empty text in its place, so no empty "detail" is added.
  const std::string json = r.json.empty() ? std::string("{}") : ReplaceInJson(r.json, hidden).value_or("{}");
  if (r.exitCode != 0)
    return {r.exitCode == 2 ? 400 : 409, ErrorBody(ReplaceAll(r.error, hidden), json == "{}" ? "" : json), {}, {}, {}};
  return {200, json, {}, {}, {}};
}

Outcome PlayerService::Status() {
  const Ran r = Host({"status", "--json"});
  // A player that is not attached is an answer, not a failure.
  if (!r.json.empty()) return {200, r.json, {}, {}, {}};
  // Reached only when the child printed no JSON object; the exit code is not looked at.
  return ErrorOutcome(502, ReplaceAll(r.error, Hidden({})));
}

Outcome PlayerService::List(bool all) {
  // Hosts that hide empty entries themselves show them with --all.
  const bool hostHides = HostCommandTakes("list", "--all");
  std::vector<std::string> args = {"list", "--json"};
  if (all && hostHides) args.push_back("--all");
  const Ran r = Host(args);
  if (r.exitCode != 0 || r.json.empty()) return ErrorOutcome(409, ReplaceAll(r.error, Hidden({})));
  // A list the server cannot read goes to the page as the host wrote it.
  return {200, NormalizeList(r.json, all).value_or(r.json), {}, {}, {}};
}

Outcome PlayerService::Put(const PutRequest& q, const Progress& progress) {
  std::vector<std::string> args = {"put", std::to_string(q.slot), q.audio, "--codec", q.codec, "--title", q.title,
                                   "--json"};
  if (q.rate) {
    args.push_back("--rate");
    args.push_back(std::to_string(*q.rate));
  }
  PutProgress steps;
  // Called while Change runs, so `steps` and `progress` outlive it. `merged` is never empty and so
  // passes the check in Host, which means `progress` itself must hold a function.
  const Progress merged = [&progress, &steps](const std::string& label, int percent) {
    const PutProgress::Shown s = steps.Line(label, percent);
    progress(s.step, s.percent);
  };
  return Change("put", args, &merged, {{q.audio, q.fileName}});
}

Outcome PlayerService::PlanBatch(const BatchPut& q) {
  const Ran r = Host(BatchArgs(q, true));
  const Replacements hidden = Hidden(ShownNames(q));
  if (r.exitCode == 2) return ErrorOutcome(400, ReplaceAll(r.error, hidden));
  // A plan that does not fit, or has files that cannot be put, is still the
  // answer.
  const auto plan = r.json.empty() ? std::nullopt : PlanForPage(r.json, q.uploads);
  if (!plan) return ErrorOutcome(409, r.error.empty() ? "taledeck put gave no plan" : ReplaceAll(r.error, hidden));
  return {200, ReplaceInJson(*plan, hidden).value_or(*plan), {}, {}, {}};
}

Outcome PlayerService::PutBatch(const BatchPut& q, const Progress& progress) {
  BatchProgress steps(q.uploads.size());
  const Progress merged = [&progress, &steps](const std::string& label, int percent) {
    const BatchProgress::Shown s = steps.Line(label, percent);
    progress(s.step, s.percent);
  };
  const Ran r = Host(BatchArgs(q, false), &merged);
  const Replacements hidden = Hidden(ShownNames(q));
  if (r.exitCode == 2) return ErrorOutcome(400, ReplaceAll(r.error, hidden));
  // Files that failed are in the result beside those that went in.
  const auto result = r.json.empty() ? std::nullopt : ResultForPage(r.json, q.uploads);
  if (!result) return ErrorOutcome(409, ReplaceAll(r.error, hidden));
  // Sent as 200 even when the child exited with 1, as long as its result can be read; the page
  // learns of failed files from their entries.
  return {200, ReplaceInJson(*result, hidden).value_or(*result), {}, {}, {}};
}

Outcome PlayerService::Rename(std::uint32_t slot, const std::string& title, const Progress& progress) {
  return Change("rename", {"rename", std::to_string(slot), title, "--json"}, &progress);
}

Outcome PlayerService::Remove(std::uint32_t slot, const Progress& progress) {
  return Change("remove", {"remove", std::to_string(slot), "--json"}, &progress);
}

Outcome PlayerService::Move(std::uint32_t slot, std::uint32_t to, const Progress& progress) {
  return Change("move", {"move", std::to_string(slot), std::to_string(to), "--json"}, &progress);
}

Outcome PlayerService::Export(std::uint32_t position) {
  // Read only for the title. If this run fails, the export still goes on and the file is named by
  // position, such as "story-7.mrc".
  const Ran list = Host({"list", "--json"});
  const std::string out = NewWorkPath(".mrc");
  const Ran r = Host({"export", "--position", std::to_string(position), out});
  if (r.exitCode != 0) return ErrorOutcome(r.exitCode == 2 ? 400 : 409, ReplaceAll(r.error, Hidden({})));
  // With `file` set and the JSON left empty this is a download, and the job's record carries no
  // "result".
  return {200, {}, out, StoryFileName(TitleAt(list.json, position), position, ".mrc"), "application/octet-stream"};
}

Outcome PlayerService::ExportWav(std::uint32_t position) {
  const Ran list = Host({"list", "--json"});
  const std::string wav = NewWorkPath(".wav");
  const Ran r = Host({"export", "--position", std::to_string(position), wav, "--wav"});
  if (r.exitCode != 0)
    return ErrorOutcome(r.exitCode == 2 ? 400 : 409, "the story cannot be played: " + ReplaceAll(r.error, Hidden({})));
  return {200, {}, wav, StoryFileName(TitleAt(list.json, position), position, ".wav"), "audio/wav"};
}

Outcome PlayerService::Check() {
  // Any exit but 0 sets "healthy" to false and still answers 200; only output that is not a JSON
  // object ends in 409.
  const Ran r = Host({"flash", "check", "--json"});
  // Exit 1 means faults were found: the report itself is the answer.
  const auto report = WithFlag(r.json, "healthy", r.exitCode == 0);
  if (!report) return ErrorOutcome(409, ReplaceAll(r.error, Hidden({})));
  return {200, *report, {}, {}, {}};
}

Outcome PlayerService::Recover(bool dryRun, const Progress& progress) {
  std::vector<std::string> args = {"flash", "recover", "--json"};
  if (dryRun) args.push_back("--dry-run");
  // The command is looked up by its full path, "flash recover", while the child gets it as two
  // arguments.
  return Change("flash recover", args, &progress);
}

Outcome PlayerService::Backup() {
  // The result is a file, so this does not go through Change and has to make the same check
  // itself.
  if (!HostHasCommand("backup")) return NotYet("'backup'");
  const std::string out = NewWorkPath(".backup");
  const Ran r = Host({"backup", out});
  if (r.exitCode != 0) return ErrorOutcome(409, ReplaceAll(r.error, Hidden({})));
  return {200, {}, out, "player.backup", "application/octet-stream"};
}

Outcome PlayerService::Restore(const std::string& file, const std::string& fileName, bool force,
                               const Progress& progress) {
  // No --json is passed; when the child prints no JSON object, Change answers "{}".
  std::vector<std::string> args = {"restore", file};
  if (force) args.push_back("--force");
  return Change("restore", args, &progress, {{file, fileName}});
}

Outcome PlayerService::Undo(const Progress& progress) { return Change("undo", {"undo", "--json"}, &progress); }

Outcome PlayerService::History() {
  if (!HostHasCommand("history")) return NotYet("'history'");
  const Ran r = Host({"history", "--json"});
  // Unlike in Status, JSON from a run that failed is not passed on.
  if (r.exitCode != 0 || r.json.empty()) return ErrorOutcome(409, ReplaceAll(r.error, Hidden({})));
  return {200, r.json, {}, {}, {}};
}

}  // namespace serve
