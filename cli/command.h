// Command table of the host: each cmd_*.cpp file registers its commands.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

struct Options;
class Args;

// How a command uses the player, so that the host locks it before `run`:
// readers share the player's lock, changers hold it alone. kNone takes no
// lock: commands that do not touch the player, and those that lock it
// themselves around their own steps (put converts unlocked).
enum class Access { kNone, kRead, kChange };

struct Command {
  std::string path;     // "flash create", "list", ...
  std::string summary;  // one line for the command list
  std::string help;     // paragraphs of --help, folded by the help formatter
  // The command's options and positionals, with their checks and help
  // (cli/args.h); the usage line, completion and manual page come from it.
  std::function<void(CLI::App& app)> declare;
  std::function<int(const Options& global, const Args& args)> run;
  Access access = Access::kNone;
  // An internal step of another command: runs, but no list shows it.
  bool hidden = false;
};

void RegisterCommand(Command command);
const std::vector<Command>& Commands();

// Registers a command at start-up: static cli::Registrar r{{...}};
struct Registrar {
  explicit Registrar(Command command) { RegisterCommand(std::move(command)); }
};

// Options that stand before the command.
struct Options {
  std::string image;  // flash image of the emulated player
  bool noWait = false;  // a busy player fails at once
};

}  // namespace cli
