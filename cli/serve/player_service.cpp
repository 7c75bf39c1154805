/*
 * Runs each player operation as a child process of this same executable and turns the child's exit
 * code and last output lines into an HTTP outcome. Host() is the one place where a child starts.
 * Operations build an argument list and either read the result themselves or go through Change(),
 * which looks the command up first and maps failures to statuses. Operations that make a file
 * return its path under a fresh name in the work folder. Calls must come one at a time, since the
 * name counter has no lock; only the free-space figure is atomic.
 */
#include "cli/serve/player_service.h"

#include <filesystem>
#include <memory>
#include <regex>
#include <system_error>

#include "cli/command.h"
#include "cli/json_writer.h"
#include "platform/process.h"

namespace serve {

namespace fs = std::filesystem;

bool HostHasCommand(const std::string& path) {
  for (const auto& c : cli::Commands())
    if (c.path == path) return true;
  return false;
}

// What Host() hands back. An exit code of -1 means that the child did not start, and then error
// says so.
struct PlayerService::Ran {
  int exitCode = -1;
  std::string json;   // the last JSON line it printed
  std::string error;  // its last error line, without the program's prefix
};

namespace {

// Blank lines are skipped, so trailing newlines do not hide the last real line. With jsonOnly a
// line counts by its first character alone, so a command must print its object on one line:
// "working\n{\"a\":1}\r\ndone\n" gives {"a":1}.
std::string LastLine(const std::string& text, bool jsonOnly) {
  std::string last;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && (!jsonOnly || line.front() == '{')) last = line;
    pos = end + 1;
  }
  return last;
}

// "taledeck put: reason (see ...)" and "taledeck: reason" become "reason".
std::string PlainError(std::string line) {
  if (line.rfind("taledeck", 0) == 0) {
    // Only the first ": " ends the prefix, so colons inside the reason itself survive.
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

std::string StoryFileName(const std::string& title, std::uint32_t position, const std::string& ext) {
  return (title.empty() ? "story-" + std::to_string(position) : title) + ext;
}

// The title of the story at a position, read from a list's JSON (the host
// writes one object per story, "position" before "name"); empty when the
// name holds escapes, and the file is then named after the position.
std::string TitleIn(const std::string& listJson, std::uint32_t position) {
  // The comma after the number keeps position 1 from matching 12, and [^{}] keeps the search
  // inside one story's object, so a name is not taken from the next story.
  const std::regex entry("\"position\"\\s*:\\s*" + std::to_string(position) +
                         "\\s*,[^{}]*?\"name\"\\s*:\\s*\"([^\"\\\\]*)\"");
  std::smatch m;
  return std::regex_search(listJson, m, entry) ? m[1].str() : std::string();
}

}  // namespace

PlayerService::PlayerService(std::string image, std::string workDir)
    : image_(std::move(image)), workDir_(std::move(workDir)), self_(plat::SelfExecutable()) {}

std::string PlayerService::NewWorkPath(const std::string& suffix) {
  return (fs::path(workDir_) / ("work-" + std::to_string(++counter_) + suffix)).string();
}

// Blocks until the child has ended. args must not be empty, because the fallback message names its
// first element.
PlayerService::Ran PlayerService::Host(const std::vector<std::string>& args, const Progress* progress) {
  plat::ProgramRun run;
  run.argv = {self_, "--image", image_};
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  // The story library stages copies in the current folder: keep them ours.
  run.cwd = workDir_;
  // The child is given a progress channel only when someone listens. Each line is a label, a tab
  // and a percentage, so "put\t60" reports 60 for "put"; lines without a tab or a number are
  // dropped.
  if (progress && *progress) {
    run.lineFdVar = "TALEDECK_PROGRESS_FD";
    run.onLine = [progress](const std::string& line) {
      const auto tab = line.find('\t');
      if (tab == std::string::npos) return;
      int percent = 0;
      try {
        percent = std::stoi(line.substr(tab + 1));
      } catch (const std::exception&) {
        return;
      }
      (*progress)(line.substr(0, tab), percent);
    };
  }
  const plat::ProgramResult r = plat::RunProgram(run);
  Ran ran;
  ran.exitCode = r.started ? r.exitCode : -1;
  // Output and errors are reduced separately: the answer comes from standard output, the reason
  // from standard error.
  ran.json = LastLine(r.out, true);
  ran.error = PlainError(LastLine(r.err, false));
  if (!r.started) ran.error = "cannot start " + self_;
  else if (ran.exitCode != 0 && ran.error.empty()) ran.error = "taledeck " + args.front() + " failed";
  return ran;
}

// Nineteen digits always fit in 64 bits, so stoull cannot overflow here. When the field is absent,
// the earlier figure stays.
void PlayerService::NoteFree(const std::string& json) {
  static const std::regex free("\"free\"\\s*:\\s*([0-9]{1,19})");
  std::smatch m;
  if (std::regex_search(json, m, free)) lastFree_ = std::stoull(m[1].str());
}

Outcome PlayerService::Change(const std::string& command, const std::vector<std::string>& args,
                              const Progress* progress) {
  // Looked up before a child starts, so an absent command answers 501 and not a failed run.
  if (!HostHasCommand(command)) return NotYet("'" + command + "'");
  const Ran r = Host(args, progress);
  if (r.exitCode != 0) {
    cli::JsonObject j;
    j.Add("error", r.error);
    std::string text = j.Text();
    // The child's report goes in before the closing brace: {"error":"x"} becomes
    // {"error":"x","detail":{...}}.
    if (!r.json.empty()) text.insert(text.size() - 1, ",\"detail\":" + r.json);
    // Exit code 2 becomes 400; other failures, a child that did not start included, become 409.
    return {r.exitCode == 2 ? 400 : 409, text, {}, {}, {}};
  }
  return {200, r.json.empty() ? "{}" : r.json, {}, {}, {}};
}

Outcome PlayerService::Status() {
  const Ran r = Host({"status", "--json"});
  // A player that is not attached is an answer, not a failure.
  if (!r.json.empty()) {
    NoteFree(r.json);
    return {200, r.json, {}, {}, {}};
  }
  return ErrorOutcome(502, r.error);
}

Outcome PlayerService::List() {
  const Ran r = Host({"list", "--json"});
  // Unlike Status(), a list counts only when the command also succeeded.
  if (r.exitCode != 0 || r.json.empty()) return ErrorOutcome(409, r.error);
  NoteFree(r.json);
  return {200, r.json, {}, {}, {}};
}

Outcome PlayerService::Put(const PutRequest& q, const Progress& progress) {
  std::vector<std::string> args = {"put", std::to_string(q.slot), q.audio, "--codec", q.codec, "--title", q.title,
                                   "--json"};
  if (q.rate) {
    args.push_back("--rate");
    args.push_back(std::to_string(*q.rate));
  }
  // The command's own bar moves in steps (20: encoding, 60: writing, 90:
  // reading back); the bar of reading the audio fills the part before 20.
  auto lastStep = std::make_shared<int>(0);
  const Progress merged = [&progress, lastStep](const std::string& label, int percent) {
    if (label == "put") {
      *lastStep = percent;
      const char* step = percent < 20   ? "preparing the audio"
                         : percent < 60 ? "encoding"
                         : percent < 90 ? "writing to the player"
                                        : "reading the table back";
      progress(step, percent);
    } else if (*lastStep < 20) {
      // Scales the other bar into what is left below 20: with the last step at 5, 40 percent gives
      // 5 + 15 * 40 / 100 = 11. From 20 on these labels are ignored, so the bar does not jump
      // back.
      progress(label, *lastStep + (20 - *lastStep) * percent / 100);
    }
  };
  return Change("put", args, &merged);
}

Outcome PlayerService::Rename(std::uint32_t slot, const std::string& title) {
  return Change("rename", {"rename", std::to_string(slot), title, "--json"});
}

Outcome PlayerService::Remove(std::uint32_t slot) { return Change("remove", {"remove", std::to_string(slot), "--json"}); }

Outcome PlayerService::Move(std::uint32_t slot, std::uint32_t to) {
  return Change("move", {"move", std::to_string(slot), std::to_string(to), "--json"});
}

Outcome PlayerService::Export(std::uint32_t position) {
  // The list serves only to name the download. If it fails, the title is empty and position 5 is
  // sent as "story-5.mrc".
  const Ran list = Host({"list", "--json"});
  const std::string out = NewWorkPath(".mrc");
  const Ran r = Host({"export", "--position", std::to_string(position), out});
  if (r.exitCode != 0) return ErrorOutcome(r.exitCode == 2 ? 400 : 409, r.error);
  return {200, {}, out, StoryFileName(TitleIn(list.json, position), position, ".mrc"), "application/octet-stream"};
}

Outcome PlayerService::ExportWav(std::uint32_t position) {
  const Ran list = Host({"list", "--json"});
  const std::string wav = NewWorkPath(".wav");
  const Ran r = Host({"export", "--position", std::to_string(position), wav, "--wav"});
  if (r.exitCode != 0) return ErrorOutcome(r.exitCode == 2 ? 400 : 409, "the story cannot be played: " + r.error);
  return {200, {}, wav, StoryFileName(TitleIn(list.json, position), position, ".wav"), "audio/wav"};
}

Outcome PlayerService::Check() {
  const Ran r = Host({"flash", "check", "--json"});
  if (r.json.empty()) return ErrorOutcome(409, r.error);
  // Exit 1 means faults were found: the report itself is the answer.
  std::string text = r.json;
  // Added before the closing brace, so {"a":1} with exit code 1 becomes {"a":1,"healthy":false}.
  text.insert(text.size() - 1, std::string(",\"healthy\":") + (r.exitCode == 0 ? "true" : "false"));
  return {200, text, {}, {}, {}};
}

Outcome PlayerService::Recover(bool dryRun) {
  std::vector<std::string> args = {"flash", "recover", "--json"};
  if (dryRun) args.push_back("--dry-run");
  // The lookup takes the command's path as one string, while the child gets its two words as
  // separate arguments.
  return Change("flash recover", args);
}

Outcome PlayerService::Backup() {
  // Checked here because a backup answers with a file and so does not pass through Change().
  if (!HostHasCommand("backup")) return NotYet("'backup'");
  const std::string out = NewWorkPath(".backup");
  const Ran r = Host({"backup", out});
  if (r.exitCode != 0) return ErrorOutcome(409, r.error);
  return {200, {}, out, "player.backup", "application/octet-stream"};
}

Outcome PlayerService::Restore(const std::string& file, bool force) {
  // No --json is passed, so a success without a JSON line is answered as "{}".
  std::vector<std::string> args = {"restore", file};
  if (force) args.push_back("--force");
  return Change("restore", args);
}

}  // namespace serve
