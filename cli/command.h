// Command table of the host: each cmd_*.cpp file registers its commands.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cli {

struct Options;

// How a command uses the player, so that the host locks it before `run`:
// readers share the player's lock, changers hold it alone. kNone takes no
// lock: commands that do not touch the player, and those that lock it
// themselves around their own steps (put converts unlocked).
enum class Access { kNone, kRead, kChange };

struct Command {
  std::string path;     // "flash create", "list", ...
  std::string usage;    // arguments after the path, e.g. "SLOT FILE [--json]"
  std::string summary;  // one line for the command list
  std::string help;     // the rest of --help
  std::function<int(const Options& global, std::vector<std::string> args)> run;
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
