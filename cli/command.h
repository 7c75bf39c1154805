// Command table of the host: each cmd_*.cpp file registers its commands.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cli {

struct Options;

struct Command {
  std::string path;     // "flash create", "list", ...
  std::string usage;    // arguments after the path, e.g. "SLOT FILE [--json]"
  std::string summary;  // one line for the command list
  std::string help;     // the rest of --help
  std::function<int(const Options& global, std::vector<std::string> args)> run;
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
};

}  // namespace cli
