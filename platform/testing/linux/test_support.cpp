/*
 * Linux helpers for tests: temporary folders, running a program to its end, and searching PATH.
 * Both RunProgram forms spawn the child with this process's environment, wait for it and return
 * its exit status, or -1 when it could not be run or did not exit normally. They differ in
 * capture: one merges both streams through a pipe, the other keeps them apart in files inside a
 * folder from MakeTempFolder.
 */
#include "platform/testing/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files.h"

extern char** environ;

namespace plat::testing {

std::string MakeTempFolder(std::string_view prefix) {
  std::string tmpl = TempFolder() + std::string(prefix) + "XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy; failure gives
  // an empty string.
  buf.push_back('\0');
  return ::mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipefd[2] = {-1, -1};
  if (output && ::pipe(pipefd) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    // Output and errors share one pipe, so the text keeps the order in which the child wrote it.
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or read would never see the end of the
  // stream. Reading comes before waitpid because a child that fills the pipe blocks until someone
  // drains it.
  if (output) {
    ::close(pipefd[1]);
    if (r == 0) {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) output->append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipefd[0]);
  }
  if (r != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return -1;
  if (!WIFEXITED(status)) return -1;
  // posix_spawnp reports a missing program as exit status 127.
  return WEXITSTATUS(status);
}

int RunProgram(const std::vector<std::string>& argv, std::string* out, std::string* err) {
  if (argv.empty()) return -1;
  // Each stream into a file of its own: two pipes would need reading both
  // at once.
  const std::string dir = MakeTempFolder("td_run_");
  if (dir.empty()) return -1;
  const std::string outPath = dir + "/out", errPath = dir + "/err";
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out ? outPath.c_str() : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err ? errPath.c_str() : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // The files are read only after this wait, when the child has finished writing.
  const bool exited = r == 0 && ::waitpid(pid, &status, 0) >= 0 && WIFEXITED(status);
  // Replaces the caller's string, where the pipe form appends. A null target went to /dev/null and
  // left no file to remove; the others are deleted so that rmdir finds the folder empty.
  auto slurp = [](const std::string& path, std::string* to) {
    if (!to) return;
    if (auto bytes = ReadWholeFile(path)) to->assign(bytes->begin(), bytes->end());
    RemoveFile(path);
  };
  slurp(outPath, out);
  slurp(errPath, err);
  ::rmdir(dir.c_str());
  return exited ? WEXITSTATUS(status) : -1;
}

void ForgetLoadedLibrary(const std::string&) {}

bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p = path;
  std::size_t start = 0;
  while (start <= p.size()) {
    // For "/bin::/usr/bin" the pieces are "/bin" (0 to 4), an empty one at 5, which is skipped,
    // and "/usr/bin" from 6, where no further colon ends the loop.
    const std::size_t end = p.find(':', start);
    const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

std::string ExecutableName(std::string_view base) { return std::string(base); }

}  // namespace plat::testing
