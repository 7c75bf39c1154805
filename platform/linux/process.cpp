// Child processes through posix_spawn, and the stop signals through sigwait.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <thread>
#include <utility>

#include "platform/common/interrupt_slots.h"
#include "platform/linux/environment.h"
#include "platform/system.h"

namespace plat {

namespace {

// Sole owner of one descriptor, with -1 for none. A move leaves -1 in the source, so two objects
// never close the same number; declaring the moves also rules out copies.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  // May be called again, and by the destructor after an explicit call: the -1 makes the repeat
  // harmless. RunProgram also reads that -1 as "this stream has ended".
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
  bool Open() {
    int fds[2];
    // Both ends close on exec, so a child keeps just the copies that adddup2 makes for it. A write
    // end leaked into another child would hold back end of file for the reader.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = Fd(fds[0]);
    write = Fd(fds[1]);
    return true;
  }
};

// Going through a map leaves one entry per name, with `extra` winning over the inherited value.
// The split is at the first '=': "A=b=c" becomes name "A" and value "b=c". Entries without '=' are
// dropped.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::map<std::string, std::string> vars;
  for (const std::string& entry : environment::Snapshot()) {
    const auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : extra) vars[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

// Builds the null-terminated array that spawning expects. The pointers lead into `strings`, which
// must outlive the result and stay unchanged: a short string keeps its characters inside the
// object, so even a reallocation of the vector would break them.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Spawn attributes: own process group, default signal handling, nothing held.
class SpawnAttr {
 public:
  // With `ownGroup` the child leads a new process group, so Ctrl-C at the terminal does not reach
  // it directly. The empty mask matters because SpawnStoppable holds SIGINT and SIGTERM during the
  // spawn, and the child would otherwise start with them blocked.
  explicit SpawnAttr(bool ownGroup = true) {
    ::posix_spawnattr_init(&attr_);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec. StopSignals ignores SIGPIPE, so the child needs it
    // set back to its default here.
    for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGUSR1}) sigaddset(&defaults, s);
    ::posix_spawnattr_setsigmask(&attr_, &none);
    ::posix_spawnattr_setsigdefault(&attr_, &defaults);
    ::posix_spawnattr_setpgroup(&attr_, 0);
    ::posix_spawnattr_setflags(&attr_, static_cast<short>((ownGroup ? POSIX_SPAWN_SETPGROUP : 0) |
                                                          POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  }
  ~SpawnAttr() { ::posix_spawnattr_destroy(&attr_); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&fa_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&fa_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
};

// Gives the exit code, 0 to 255, or -1 when a signal ended the child or it cannot be waited for.
int WaitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a child that an interrupt stops with us: the stop signals wait in
// this thread until the child is registered.
int SpawnStoppable(pid_t* pid, const char* path, posix_spawn_file_actions_t* fa, posix_spawnattr_t* attr,
                   char* const argv[], char* const envp[]) {
  sigset_t stop, old;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &stop, &old);
  interrupt_slots::StartingChild();
  const int rc = ::posix_spawn(pid, path, fa, attr, argv, envp);
  // After a failed spawn *pid names no child, so -1 is reported instead. This comes before the
  // mask is restored: a stop signal held until then finds the registration complete.
  interrupt_slots::StartedChild(rc == 0 ? *pid : -1);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return rc;
}

// The exit code of a child that SpawnStoppable started, once it ended.
int CollectStoppable(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves the ended child unreaped, so its pid cannot pass to a new process while it is
  // still registered. Reaping first would let an interrupt signal a stranger.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  // An interrupt is stopping it and ends the process: it reaps the child.
  if (!interrupt_slots::ForgetChild(pid))
    for (;;) ::pause();
  return WaitChild(pid);
}

}  // namespace

// Moves the read end out of a LaterInput: the caller must close it, and the -1 left behind keeps
// the destructor from closing it too.
struct LaterInputAccess {
  static int TakeRead(LaterInput& in) { return static_cast<int>(std::exchange(in.read_, -1)); }
};

LaterInput::LaterInput() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  read_ = fds[0];
  write_ = fds[1];
}

LaterInput::~LaterInput() {
  End();
  if (read_ >= 0) ::close(static_cast<int>(read_));
}

// Good for one call: the write end is closed on success and on failure, which gives the child its
// end of file, and a later call returns false. It blocks while the pipe is full and the child does
// not read.
bool LaterInput::Send(std::string_view bytes) {
  if (write_ < 0) return false;
  // A child that went away must not stop us with SIGPIPE: it is held in
  // this thread for the write, and one that came is taken back.
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe, &old);
  bool ok = true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(static_cast<int>(write_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!ok) {
    // A zero timeout only polls: a pending SIGPIPE is consumed, and with none pending the call
    // returns at once. It must happen before the old mask returns, or the signal would be
    // delivered then.
    const timespec now{};
    while (::sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  End();
  return ok;
}

void LaterInput::End() {
  if (write_ >= 0) ::close(static_cast<int>(write_));
  write_ = -1;
}

// Reads to end of file. A read error ends it too, so the caller gets what came before and cannot
// tell the two apart.
std::string ReadStandardInput() {
  std::string all;
  std::array<char, 4096> buf;
  for (;;) {
    const ssize_t n = ::read(0, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buf.data(), static_cast<std::size_t>(n));
  }
  return all;
}

std::string SelfExecutable() {
  std::array<char, PATH_MAX> buf{};
  // readlink writes no terminating zero; the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : std::string();
}

// Runs the child and blocks until its streams have closed and it has ended. `started` stays false
// when argv is empty, a pipe cannot be made or the spawn fails. argv[0] is used as a path, with no
// search through PATH.
ProgramResult RunProgram(const ProgramRun& run) {
  const auto& argv = run.argv;
  const auto& env = run.env;
  const auto& lineFdVar = run.lineFdVar;
  const auto& onLine = run.onLine;
  ProgramResult result;
  if (argv.empty()) return result;
  Pipe out, err, lines;
  if (!out.Open() || !err.Open() || (onLine && !lines.Open())) return result;
  constexpr int kLineFd = 3;
  auto extra = env;
  // Tells the child where its line pipe is: for a lineFdVar of "X" it sees X=3. InheritedPipe
  // accepts such a number.
  if (onLine) extra.emplace_back(lineFdVar, std::to_string(kLineFd));
  auto envStrings = Environment(extra);
  auto args = argv;
  auto envp = Pointers(envStrings);
  auto argp = Pointers(args);

  FileActions fa;
  Fd input(run.input ? LaterInputAccess::TakeRead(*run.input) : -1);
  if (input.get() >= 0)
    ::posix_spawn_file_actions_adddup2(fa.get(), input.get(), 0);
  else
    ::posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(fa.get(), out.write.get(), 1);
  ::posix_spawn_file_actions_adddup2(fa.get(), err.write.get(), 2);
  if (onLine) ::posix_spawn_file_actions_adddup2(fa.get(), lines.write.get(), kLineFd);
  // The child changes folder before it executes the program, so a relative argv[0] counts from
  // `cwd`.
  if (!run.cwd.empty()) ::posix_spawn_file_actions_addchdir_np(fa.get(), run.cwd.c_str());
  SpawnAttr attr(!run.sameGroup);
  pid_t pid = 0;
  if (SpawnStoppable(&pid, argp[0], fa.get(), attr.get(), argp.data(), envp.data()) != 0) return result;
  result.started = true;
  // The child's ends are its own now: a child that goes away ends them.
  input.Close();
  // As long as this process kept a write end open, the reads below would never report end of file
  // and the loop would not finish.
  out.write.Close();
  err.write.Close();
  lines.write.Close();
  // Runs before any output is read: a child that fills a pipe meanwhile waits until the callback
  // returns.
  if (run.onStarted) run.onStarted();

  std::string pending;
  std::array<char, 4096> buf;
  for (;;) {
    std::array<pollfd, 3> fds{};
    int n = 0;
    std::array<std::string*, 3> into{};
    // The slots are packed anew each round, and `into` follows the same index. Once err has
    // closed, for example, lines moves to slot 1 and into[1] is &pending.
    if (out.read.get() >= 0) fds[n] = {out.read.get(), POLLIN, 0}, into[n++] = &result.out;
    if (err.read.get() >= 0) fds[n] = {err.read.get(), POLLIN, 0}, into[n++] = &result.err;
    if (lines.read.get() >= 0) fds[n] = {lines.read.get(), POLLIN, 0}, into[n++] = &pending;
    // Reached when all streams have ended, which may be later than the child's exit if a process
    // it started still holds a write end.
    if (n == 0) break;
    if (::poll(fds.data(), static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      // POLLHUP can come with bytes still in the pipe, so a stream is closed only when read
      // returns 0 or fails.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(fds[i].fd, buf.data(), buf.size());
      if (got > 0) {
        into[i]->append(buf.data(), static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (fds[i].fd == out.read.get()) out.read.Close();
      else if (fds[i].fd == err.read.get()) err.read.Close();
      else lines.read.Close();
    }
    // Passes on whole lines without their newline: "ab\ncd" calls onLine("ab") and keeps "cd"
    // until more arrives. Without onLine the pipe was never opened, so `pending` stays empty and
    // the empty function is not called.
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      onLine(pending.substr(0, nl));
      pending.erase(0, nl + 1);
    }
  }
  result.exitCode = CollectStoppable(pid);
  return result;
}

// True means the program started, not that it succeeded. Unlike RunProgram it searches PATH and
// does not register the child, so an interrupt leaves it running.
bool StartDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  auto args = argv;
  auto argp = Pointers(args);
  FileActions fa;
  ::posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(fa.get(), 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(fa.get(), 2, "/dev/null", O_WRONLY, 0);
  SpawnAttr attr;
  auto envStrings = Environment({});
  auto envp = Pointers(envStrings);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argp[0], fa.get(), attr.get(), argp.data(), envp.data()) != 0) return false;
  // A browser started directly may run for hours: its exit is collected
  // aside, so that nothing waits for it.
  std::thread([pid] { WaitChild(pid); }).detach();
  return true;
}

bool OpenInBrowser(const std::string& url) { return StartDetached({"xdg-open", url}); }

// Takes the descriptor number from the variable only if the whole text is a decimal from 3 to
// 1023: "3" passes if it is open, "3x" and "2" do not. errno is cleared first because strtol sets
// it on overflow but never resets it.
InheritedPipe::InheritedPipe(const char* var) {
  const auto value = var ? GetEnv(var) : std::nullopt;
  if (!value || value->empty()) return;
  const char* v = value->c_str();
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(v, &end, 10);
  // Never one of the standard streams; and it must be open.
  if (errno != 0 || *end != '\0' || n <= 2 || n >= 1024 || ::fcntl(static_cast<int>(n), F_GETFD) < 0) return;
  id_ = n;
  valid_ = true;
}

// Repeats after partial writes; an error silently drops the rest.
void InheritedPipe::Write(std::string_view text) const {
  if (!valid_) return;
  const int fd = static_cast<int>(id_);
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

namespace {
// One set for blocking and for waiting: sigwait needs its signals blocked beforehand. SIGUSR1 is
// the one Raise sends.
sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR1);
  return set;
}
}  // namespace

// New threads inherit this mask, so construct it before starting any: a thread without it could
// take the signal with its usual effect.
StopSignals::StopSignals() {
  const sigset_t set = StopSet();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A closed connection is no reason to stop.
  ::signal(SIGPIPE, SIG_IGN);
}

// The signals stay held: a second Ctrl-C while the program winds down
// must not cut what it is finishing.
StopSignals::~StopSignals() = default;

// A signal that came before the call is still pending and is returned at once. SIGUSR1 as the
// result stands for Raise.
int StopSignals::Wait() {
  const sigset_t set = StopSet();
  int sig = 0;
  while (::sigwait(&set, &sig) != 0) {
  }
  return sig;
}

// Sent to the whole process, so whichever thread is in Wait receives it. Repeated calls before a
// Wait merge into one.
void StopSignals::Raise() { ::kill(::getpid(), SIGUSR1); }

}  // namespace plat
