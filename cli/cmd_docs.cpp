// Shell completion and the manual page, made from the command table.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/help_docs.h"
#include "cli/util.h"
#include "cli/version.h"

namespace {

std::vector<cli::Command> Listed() {
  std::vector<cli::Command> out;
  for (const auto& c : cli::Commands())
    if (!c.hidden) out.push_back(c);
  return out;
}

int Completion(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {}, {});
  if (!p.ok()) return cli::UsageError("completion", p.error());
  if (p.Positional().size() != 1 || p.Positional()[0] != "bash")
    return cli::UsageError("completion", "only 'bash' is known");
  cli::Print(cli::BashCompletion(Listed()));
  return 0;
}

int Man(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {}, {});
  if (!p.ok()) return cli::UsageError("man", p.error());
  if (!p.Positional().empty()) return cli::UsageError("man", "takes no arguments");
  cli::Print(cli::ManPage(Listed(), cli::kVersion));
  return 0;
}

cli::Registrar completion{{"completion", "bash", "Print a bash completion script",
                           "Load it with: source <(taledeck completion bash)", Completion}};
cli::Registrar man{{"man", "", "Print the manual page (man format), made from the help texts",
                    "View it with: taledeck man | man -l -", Man}};

}  // namespace
