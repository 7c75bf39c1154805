// Shell completion and the manual page, made from the command table.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/command.h"
#include "cli/help_docs.h"
#include "cli/util.h"
#include "cli/version.h"

namespace {

// Copies the visible commands. Completion and Man both take their input from here, so a hidden
// command is handed to neither generator.
std::vector<cli::Command> Listed() {
  std::vector<cli::Command> out;
  for (const auto& c : cli::Commands())
    if (!c.hidden) out.push_back(c);
  return out;
}

int Completion(const cli::Options&, const cli::Args&) {
  cli::Print(cli::BashCompletion(Listed()));
  return 0;
}

int Man(const cli::Options&, const cli::Args&) {
  cli::Print(cli::ManPage(Listed(), cli::kVersion));
  return 0;
}

// OneOf accepts just "bash", which is why Completion ignores its arguments. Another shell would
// need a branch there as well as a name here.
cli::Registrar completion{{"completion", "Print a bash completion script",
                           "Load it with: source <(taledeck completion bash)",
                           [](CLI::App& app) { cli::Positional(app, "SHELL", "")->check(cli::OneOf({"bash"})); },
                           Completion}};
// The null setup pointer fits a command that declares no options.
cli::Registrar man{{"man", "Print the manual page (man format), made from the help texts",
                    "View it with: taledeck man | man -l -", nullptr, Man}};

}  // namespace
