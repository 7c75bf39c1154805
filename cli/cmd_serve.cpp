// taledeck serve: a local web page to manage the player.
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/util.h"

#if TD_HAVE_SERVE
#include "cli/serve/server.h"
#endif

namespace {

constexpr const char* kName = "serve";

int Run(const cli::Options& global, std::vector<std::string> args) {
#if TD_HAVE_SERVE
  cli::ArgParser p(std::move(args), {"open"}, {"port", "listen", "upload-margin"});
  if (!p.ok()) return cli::UsageError(kName, p.error());
  if (!p.Positional().empty()) return cli::UsageError(kName, "takes no arguments");
  serve::ServeOptions o;
  o.image = global.image;
  o.open = p.Has("open");
  if (auto v = p.Value("port")) {
    const auto n = cli::ParseInt(*v);
    if (!n || *n < 0 || *n > 65535) return cli::UsageError(kName, "--port must be a number from 0 to 65535");
    o.port = static_cast<int>(*n);
  }
  if (auto v = p.Value("listen")) {
    if (v->empty()) return cli::UsageError(kName, "--listen needs an address");
    o.listen = *v;
  }
  if (auto v = p.Value("upload-margin")) {
    const auto n = cli::ParseInt(*v);
    if (!n || *n < 0 || *n > 4096) return cli::UsageError(kName, "--upload-margin must be MiB from 0 to 4096");
    o.uploadMargin = static_cast<std::uint64_t>(*n) << 20;
  }
  return serve::Serve(o);
#else
  (void)global;
  (void)args;
  return cli::Fail("this build has no web server (cpp-httplib was not found)");
#endif
}

cli::Registrar serve{{kName, "[--port N] [--open] [--listen ADDR] [--upload-margin MIB]",
                      "Manage the player from a local web page",
                      "Prints the page's address with a session token; every request must carry it.\n"
                      "\n"
                      "Options:\n"
                      "  --port N             port to listen on (default: any free port)\n"
                      "  --open               start the desktop's browser ($BROWSER, else the default one) on the page\n"
                      "  --listen ADDR        address to listen on (default 127.0.0.1, the loopback only)\n"
                      "  --upload-margin MIB  room an upload leaves free in the temporary folder for converting it (default 32)\n"
                      "\n"
                      "Ctrl-C stops the server; a change of the player in progress finishes first.",
                      Run}};

}  // namespace
