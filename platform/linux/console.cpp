/*
 * Passes arguments and text on as plain bytes, and parks a stream by pointing its descriptor at
 * /dev/null until the destructor points it back at the saved duplicate.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace plat {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc && argv && argv[i]; ++i) args.emplace_back(argv[i]);
  return args;
}

// A Linux terminal takes the bytes in the locale's encoding, UTF-8 today.
TextSink SinkOf(std::FILE*) { return TextSink::kBytes; }

void WriteText(std::FILE* stream, std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  std::fflush(stream);
}

ParkedStream::ParkedStream(int fd) : fd_(fd) {
  // Text buffered before the swap belongs to the original stream and must leave first.
  std::fflush(stdout);
  std::fflush(stderr);
  saved_ = ::dup(fd);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_ < 0 || null < 0) {
    if (null >= 0) ::close(null);
    return;
  }
  ::dup2(null, fd);
  ::close(null);
}

ParkedStream::~ParkedStream() {
  if (saved_ < 0) return;
  // Flushed while still parked, so that buffered library output does not reach the restored
  // stream.
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(saved_, fd_);
  ::close(saved_);
}

}  // namespace plat
