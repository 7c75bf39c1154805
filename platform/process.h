// Running other programs and waiting for the stop signals.
#pragma once

#include <functional>
#include <string>
#include <string_view>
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

// Standard input for a child that RunProgram starts before its work is
// known: the child loads what it needs meanwhile and then reads, up to the
// end, what Send gives it. Ended unsent (or destroyed), the child's input
// ends empty. Send and End may come before the child starts or while it
// runs, from another thread.
class LaterInput {
 public:
  LaterInput();
  ~LaterInput();
  LaterInput(const LaterInput&) = delete;
  LaterInput& operator=(const LaterInput&) = delete;
  // Until the input is ended (a pipe could be made).
  bool valid() const { return write_ != -1; }
  // Writes `bytes` and ends the input; false when the child went away
  // first (it never stops the caller).
  bool Send(std::string_view bytes);
  void End();

 private:
  friend struct LaterInputAccess;
  long long read_ = -1, write_ = -1;  // descriptors, or handles on Windows
};

// In a child started with a LaterInput: all of standard input.
std::string ReadStandardInput();

// Runs a program to its end, in a process group of its own (a Ctrl-C on the
// terminal does not reach it) and with the stop signals unblocked. No shell
// comes between: on Windows the arguments are quoted so that the child's
// CommandLineToArgvW reads them back as they are. An interrupt that ends the
// caller (platform/interrupts.h) stops the program first (SIGTERM, killed
// after a few seconds; TerminateProcess on Windows) and waits for its end.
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
  // Standard input; none (the null device) when not set.
  LaterInput* input = nullptr;
  // Called once the child runs, before its output is read: the child
  // must not fill its pipes meanwhile.
  std::function<void()> onStarted;
};
ProgramResult RunProgram(const ProgramRun& run);

// Starts a program without waiting for it (its end is collected aside);
// false when it could not start.
bool StartDetached(const std::vector<std::string>& argv);

// Opens an address in the desktop's default browser (xdg-open, the shell
// on Windows) without waiting; false when nothing could be started.
bool OpenInBrowser(const std::string& url);

// In a program that RunProgram started with `lineFdVar`: the writing end of
// that pipe, named by the variable (a descriptor on Linux, an inherited
// handle on Windows). Without the variable, or when it names no pipe,
// valid() is false and Write does nothing.
class InheritedPipe {
 public:
  explicit InheritedPipe(const char* var);
  bool valid() const { return valid_; }
  // Writes all of `text`; a pipe whose reader went away is not an error.
  void Write(std::string_view text) const;

 private:
  bool valid_ = false;
  long long id_ = -1;
};

// Holds SIGINT and SIGTERM for the whole process from construction on (make
// it before any thread starts); Wait() returns the first one that comes.
// Windows: Ctrl-C, Ctrl-Break and the console's close, as SIGINT or SIGTERM.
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
