// taledeck info FILE: what kind of file this is, told from its header.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/command.h"
#include "cli/file_kind.h"
#include "cli/json_writer.h"
#include "cli/util.h"
#include "platform/files.h"

namespace {

// Reads the first positional without checking that it exists, so the declaration below has to keep
// FILE.
int RunInfo(const cli::Options&, const cli::Args& p) {
  const std::string& path = p.Positional()[0];
  std::string error;
  const cli::FileKindInfo kind = cli::RecogniseFile(path, &error);
  if (!error.empty()) return cli::Fail(error);
  // A size that cannot be read is reported as 0 and does not fail the command, since the kind is
  // already known by then.
  const std::int64_t bytes = plat::FileSize(path).value_or(0);
  if (p.Has("json")) {
    cli::JsonObject j;
    j.Add("file", path).Add("kind", kind.name).Add("detail", kind.detail).Add("bytes", bytes);
    j.Print();
    return 0;
  }
  // The comma belongs to the detail: it is printed only when there is one. The cast makes the
  // 64-bit count match %lld on platforms where std::int64_t is a plain long.
  cli::Printf("%s: %s%s%s, %lld bytes\n", path.c_str(), kind.name.c_str(), kind.detail.empty() ? "" : ", ",
              kind.detail.c_str(), static_cast<long long>(bytes));
  return 0;
}

cli::Registrar info{{"info", "Tell what kind of file FILE is",
                     "Recognised by the header: ORLA, Quarn (MRC), A-B files, Brisk WAV (IMA ADPCM), "
                     "16-bit PCM WAV, other WAV formats; anything else is an other file.",
                     [](CLI::App& app) {
                       cli::Positional(app, "FILE", "");
                       cli::JsonFlag(app);
                     },
                     RunInfo}};

}  // namespace
