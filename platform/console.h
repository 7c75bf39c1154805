// The process's command line and its own output streams.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The program's arguments (argv[0] first) as UTF-8 strings. Linux: argv as
// it is. Windows: the UTF-16 command line (argv, in the ANSI code page,
// has lost every character outside it).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Where text for a stream ends up: a console takes UTF-16 (WriteConsoleW
// on Windows), anything else (a pipe, a file, a Linux terminal) the UTF-8
// bytes.
enum class TextSink { kBytes, kConsole };
TextSink SinkOf(std::FILE* stream);

// Writes UTF-8 text to stdout or stderr by SinkOf, after what the stream
// has buffered so far.
void WriteText(std::FILE* stream, std::string_view utf8);

// Sends one of the process's output streams (1 or 2) to the null device
// while in scope, to keep a library's own console lines off the terminal;
// saved() still reaches the original stream (a descriptor for write()).
class ParkedStream {
 public:
  explicit ParkedStream(int fd);
  ~ParkedStream();
  ParkedStream(const ParkedStream&) = delete;
  ParkedStream& operator=(const ParkedStream&) = delete;
  int saved() const { return saved_; }

 private:
  int fd_;
  int saved_ = -1;
};

}  // namespace plat
