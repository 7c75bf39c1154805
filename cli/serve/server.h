// taledeck serve: the local web page and its JSON API over one job queue.
#pragma once

#include <cstdint>
#include <string>

namespace serve {

struct ServeOptions {
  std::string image;   // the emulated player's image
  std::string listen = "127.0.0.1";
  int port = 0;        // 0: any free port
  bool open = false;   // start the desktop's browser on the page
  // Room an upload leaves free in the temporary folder for the conversion.
  std::uint64_t uploadMargin = 32ull << 20;
};

// Runs until SIGINT or SIGTERM; returns the exit status.
int Serve(const ServeOptions& options);

}  // namespace serve
