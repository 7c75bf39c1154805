/*
 * Prints the program's name and version, as one text line or as a JSON object with two fields,
 * through a handler that the registrar enters in the command table.
 */
#include <cstdio>

#include "cli/args.h"
#include "cli/command.h"
#include "cli/json_writer.h"
#include "cli/util.h"
#include "cli/version.h"

namespace {

int RunVersion(const cli::Options&, const cli::Args& p) {
  if (p.Has("json")) {
    cli::JsonObject j;
    j.Add("name", "taledeck").Add("version", cli::kVersion);
    j.Print();
  } else {
    cli::Printf("taledeck %s\n", cli::kVersion);
  }
  return 0;
}

cli::Registrar version{{"version", "Print the version of the host", "Also: taledeck --version",
                        [](CLI::App& app) { cli::JsonFlag(app); }, RunVersion}};

}  // namespace
