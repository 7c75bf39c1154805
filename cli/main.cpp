// taledeck: command-line host for the story player libraries.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/util.h"

namespace cli {

std::vector<Command>& CommandTable() {
  static std::vector<Command> table;
  return table;
}

void RegisterCommand(Command command) { CommandTable().push_back(std::move(command)); }
const std::vector<Command>& Commands() { return CommandTable(); }

}  // namespace cli

namespace {

std::string DefaultImage() {
  if (const char* v = std::getenv("TALEDECK_IMAGE"); v && *v) return v;
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data) return std::string(data) + "/taledeck/player.img";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/taledeck/player.img";
}

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "Usage: taledeck [--image PATH] COMMAND [ARGS...]\n"
               "\n"
               "Manage the stories on the player and prepare audio for it.\n"
               "\n"
               "Global options:\n"
               "  --image PATH  flash image of the emulated player\n"
               "                (default: $TALEDECK_IMAGE, else %s)\n"
               "  --help        show this help; 'taledeck COMMAND --help' for a command\n"
               "\n"
               "Commands:\n",
               DefaultImage().c_str());
  for (const auto& c : cli::Commands()) std::fprintf(out, "  %-18s %s\n", c.path.c_str(), c.summary.c_str());
}

void PrintCommandHelp(const cli::Command& c) {
  std::printf("Usage: taledeck %s %s\n\n%s\n", c.path.c_str(), c.usage.c_str(), c.summary.c_str());
  if (!c.help.empty()) std::printf("\n%s\n", c.help.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  cli::Options options;
  options.image = DefaultImage();

  std::size_t i = 0;
  while (i < args.size() && args[i].rfind("--", 0) == 0) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      PrintUsage(stdout);
      return 0;
    }
    if (a == "--image" && i + 1 < args.size()) {
      options.image = args[i + 1];
      i += 2;
    } else if (a.rfind("--image=", 0) == 0) {
      options.image = a.substr(8);
      ++i;
    } else {
      std::fprintf(stderr, "taledeck: unknown option %s (see 'taledeck --help')\n", a.c_str());
      return 2;
    }
  }
  if (i >= args.size()) {
    PrintUsage(stderr);
    return 2;
  }

  // Longest command path that matches the words given.
  const cli::Command* best = nullptr;
  std::size_t bestWords = 0;
  for (const auto& c : cli::Commands()) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= c.path.size()) {
      std::size_t sp = c.path.find(' ', start);
      words.push_back(c.path.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
      if (sp == std::string::npos) break;
      start = sp + 1;
    }
    if (i + words.size() > args.size()) continue;
    bool match = true;
    for (std::size_t w = 0; w < words.size(); ++w)
      if (args[i + w] != words[w]) match = false;
    if (match && words.size() > bestWords) {
      best = &c;
      bestWords = words.size();
    }
  }
  if (!best) {
    // A group name alone lists its commands.
    bool group = false;
    for (const auto& c : cli::Commands())
      if (c.path.rfind(args[i] + " ", 0) == 0) group = true;
    if (group) {
      bool help = i + 1 < args.size() && (args[i + 1] == "--help" || args[i + 1] == "-h");
      FILE* out = help ? stdout : stderr;
      std::fprintf(out, "Usage: taledeck %s COMMAND\n\nCommands:\n", args[i].c_str());
      for (const auto& c : cli::Commands())
        if (c.path.rfind(args[i] + " ", 0) == 0) std::fprintf(out, "  %-18s %s\n", c.path.c_str(), c.summary.c_str());
      return help ? 0 : 2;
    }
    std::fprintf(stderr, "taledeck: unknown command '%s' (see 'taledeck --help')\n", args[i].c_str());
    return 2;
  }
  std::vector<std::string> rest(args.begin() + static_cast<long>(i + bestWords), args.end());
  for (const auto& a : rest) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      PrintCommandHelp(*best);
      return 0;
    }
  }
  cli::AttachImage(options);
  return best->run(options, std::move(rest));
}
