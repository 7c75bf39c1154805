// taledeck serve: a local web page to manage the player.
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/command.h"
#include "cli/util.h"

#if TD_HAVE_SERVE
#include "cli/serve/server.h"
#endif

namespace {

constexpr const char* kName = "serve";

// An option is copied only when it was given; otherwise the field keeps the value that
// ServeOptions starts with.
int Run(const cli::Options& global, const cli::Args& p) {
#if TD_HAVE_SERVE
  serve::ServeOptions o;
  o.image = global.image;
  o.open = p.Has("open");
  // Declare limits the number to 0 to 65535, so the cast to int loses nothing.
  if (const auto n = p.Int("port")) o.port = static_cast<int>(*n);
  if (auto v = p.Value("listen")) {
    // An option given with an empty value still counts as given, so it has to be refused here.
    if (v->empty()) return cli::UsageError(kName, "--listen needs an address");
    o.listen = *v;
  }
  // MiB become bytes. The value is widened before the shift: the largest one allowed, 4096, gives
  // 4294967296, which no longer fits in 32 bits.
  if (const auto n = p.Int("upload-margin")) o.uploadMargin = static_cast<std::uint64_t>(*n) << 20;
  return serve::Serve(o);
#else
  (void)global;
  (void)p;
  // The command is registered in such a build as well, so its options are still parsed before this
  // message appears.
  return cli::Fail("this build has no web server (cpp-httplib was not found)");
#endif
}

void Declare(CLI::App& app) {
  cli::Valued(app, "--port", "N", "port to listen on (default: any free port)")
      ->check(cli::IntRange(0, 65535, "must be a number from 0 to 65535"));
  cli::Flag(app, "--open", "start the desktop's browser ($BROWSER, else the default one) on the page");
  cli::Valued(app, "--listen", "ADDR", "address to listen on (default 127.0.0.1, the loopback only)");
  cli::Valued(app, "--upload-margin", "MIB",
              "room an upload leaves free in the temporary folder for converting it (default 32)")
      ->check(cli::IntRange(0, 4096, "must be MiB from 0 to 4096"));
}

cli::Registrar serve{{kName, "Manage the player from a local web page",
                      "Prints the page's address with a session token; every request must carry it.\n"
                      "\n"
                      "Ctrl-C stops the server; a change of the player in progress finishes first.",
                      Declare, Run}};

}  // namespace
