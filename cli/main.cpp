// taledeck: command-line host for the story player libraries.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/batch_job.h"
#include "cli/command.h"
#include "cli/util.h"
#include "cli/version.h"
#include "platform/console.h"
#include "platform/durable_files.h"
#include "cli/work_folder.h"
#include "platform/interrupts.h"
#if TD_HAVE_HVC208FAT
#include "cli/safety/player_lock.h"
#endif
#include "platform/system.h"

namespace {

// An empty TALEDECK_IMAGE counts as unset. Without a user data folder the path is relative to the
// current one: "./taledeck/player.img".
std::string DefaultImage() {
  if (auto v = plat::GetEnv("TALEDECK_IMAGE"); v && !v->empty()) return *v;
  const std::string data = plat::UserDataFolder();
  return (data.empty() ? std::string(".") : data) + "/taledeck/player.img";
}

std::vector<std::string> Words(const std::string& path) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t sp = path.find(' ', start);
    words.push_back(path.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
    if (sp == std::string::npos) break;
    start = sp + 1;
  }
  return words;
}

// The command whose path matches the most words from args[i] on.
const cli::Command* FindCommand(const std::vector<std::string>& args, std::size_t i, std::size_t& matched) {
  const cli::Command* best = nullptr;
  // The longest path wins, and of two equally long ones the first. The caller drops matched words
  // from the front to get the command's own arguments.
  matched = 0;
  for (const auto& c : cli::Commands()) {
    const std::vector<std::string> words = Words(c.path);
    // Too few words are left for this path; skipping it also keeps args[i + w] within range below.
    if (i + words.size() > args.size()) continue;
    bool match = true;
    for (std::size_t w = 0; w < words.size(); ++w)
      if (args[i + w] != words[w]) match = false;
    if (match && words.size() > matched) {
      best = &c;
      matched = words.size();
    }
  }
  return best;
}

// A group name alone lists its commands; an unknown word is an error.
int ListGroupOrFail(const std::vector<std::string>& args, std::size_t i) {
  // The space after the name makes this a match on the whole first word: "orl" does not count as
  // the group of "orla info". args[i] must exist.
  bool group = false;
  for (const auto& c : cli::Commands())
    if (c.path.rfind(args[i] + " ", 0) == 0) group = true;
  if (!group) {
    cli::Fprintf(stderr, "taledeck: unknown command '%s' (see 'taledeck --help')\n", args[i].c_str());
    return 2;
  }
  // Asked for with --help, the list is the answer: standard output and status 0. A bare group name
  // is a usage error, so the same list goes to standard error with status 2.
  const bool help = i + 1 < args.size() && (args[i + 1] == "--help" || args[i + 1] == "-h");
  FILE* out = help ? stdout : stderr;
  cli::Fprintf(out, "Usage: taledeck %s COMMAND\n\nCommands:\n", args[i].c_str());
  for (const auto& c : cli::Commands())
    if (c.path.rfind(args[i] + " ", 0) == 0) cli::Fprintf(out, "  %-18s %s\n", c.path.c_str(), c.summary.c_str());
  return help ? 0 : 2;
}

// --no-wait among a command's own options is the global one: taken out
// before the command's parser sees it.
void TakeNoWait(std::vector<std::string>& rest, cli::Options& options) {
  // erase returns the position after the removed word, so the iterator steps on only when nothing
  // was taken out. Words from "--" on are left as they are.
  for (auto it = rest.begin(); it != rest.end() && *it != "--";) {
    if (*it == "--no-wait") {
      options.noWait = true;
      it = rest.erase(it);
    } else {
      ++it;
    }
  }
}

// Words after "--" are plain arguments, so a file named "-h" can still be given there.
bool AsksForHelp(const std::vector<std::string>& rest) {
  for (const auto& a : rest) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args = plat::ProgramArguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  // This step and the parsers below return a status when the run is already settled; an empty
  // result means go on.
  if (auto done = cli::TakeJobFromInput(args)) return *done;
  cli::Options options;
  const std::string defaultImage = DefaultImage();
  options.image = defaultImage;
  std::vector<std::string> words;
  if (auto done = cli::ParseGlobalArgs(args, defaultImage, cli::kVersion, options, words)) return *done;
  if (words.empty()) {
    plat::WriteText(stderr, cli::GlobalHelp(defaultImage));
    return 2;
  }
  std::size_t matched = 0;
  const cli::Command* command = FindCommand(words, 0, matched);
  if (!command) return ListGroupOrFail(words, 0);
  std::vector<std::string> rest(words.begin() + static_cast<long>(matched), words.end());
  TakeNoWait(rest, options);
  // Answered before ParseArgs, so help works with required arguments missing, and before the lock,
  // so it does not wait for the player.
  if (AsksForHelp(rest)) {
    cli::PrintHelp(*command);
    return 0;
  }
  cli::Args parsed;
  if (auto done = cli::ParseArgs(*command, std::move(rest), parsed)) return *done;
  cli::AttachImage(options);
  // Ctrl-C removes temporary files and exits 130; a flash change holds it.
  plat::CatchInterrupts();
  // Work folders that a killed run left behind.
  cli::RemoveStaleWorkFolders();
#if TD_HAVE_HVC208FAT
  // Comes after both places that can set noWait, the global parser and TakeNoWait, and before the
  // lock is taken.
  cli::safety::SetLockOptions(options.image, command->path, options.noWait);
  // Declared outside the if so that it lives until the command has run.
  std::optional<cli::safety::PlayerLock> lock;
  if (command->access != cli::Access::kNone) {
    int status = 0;
    // Access other than kNone and kChange is taken as a read. Without the lock the command does
    // not run, and the status from Take becomes the exit status.
    lock = cli::safety::PlayerLock::Take(
        command->access == cli::Access::kChange ? cli::safety::PlayerAccess::kChange : cli::safety::PlayerAccess::kRead,
        status);
    if (!lock) return status;
  }
#endif
  return command->run(options, parsed);
}
