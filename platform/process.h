// Running other programs and waiting for the stop signals.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace plat {

// The running program's own executable.
std::string SelfExecutable();

struct ProgramResult {
  bool started = false;
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out;    // its standard output
  std::string err;    // its standard error
};

// Runs a program to its end, in a process group of its own (a Ctrl-C on the
// terminal does not reach it) and with the stop signals unblocked.
struct ProgramRun {
  std::vector<std::string> argv;
  std::vector<std::pair<std::string, std::string>> env;  // added or replaced
  std::string cwd;                                       // empty: ours
  // When set, the child gets a pipe whose number is in the variable
  // `lineFdVar`, and each line it writes there is passed on as it comes.
  std::string lineFdVar;
  std::function<void(const std::string&)> onLine;
  // Stays in the caller's process group: a Ctrl-C on the terminal stops it
  // together with the caller (a helper whose work dies with the caller's).
  bool sameGroup = false;
};
ProgramResult RunProgram(const ProgramRun& run);

// Starts a program without waiting for it (its end is collected aside);
// false when it could not start.
bool StartDetached(const std::vector<std::string>& argv);

// Holds SIGINT and SIGTERM for the whole process from construction on (make
// it before any thread starts); Wait() returns the first one that comes.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();  // leaves them held until the process ends
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  int Wait();
  // Wakes Wait() from inside the process.
  void Raise();
};

}  // namespace plat
