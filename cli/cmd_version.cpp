#include <cstdio>

#include "cli/command.h"
#include "cli/json_writer.h"
#include "cli/util.h"
#include "cli/version.h"

namespace {

int RunVersion(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {"json"}, {});
  if (!p.ok()) return cli::UsageError("version", p.error());
  if (!p.Positional().empty()) return cli::UsageError("version", "takes no arguments");
  if (p.Has("json")) {
    cli::JsonObject j;
    j.Add("name", "taledeck").Add("version", cli::kVersion);
    j.Print();
  } else {
    cli::Printf("taledeck %s\n", cli::kVersion);
  }
  return 0;
}

cli::Registrar version{{"version", "[--json]", "Print the version of the host", "Also: taledeck --version",
                        RunVersion}};

}  // namespace
