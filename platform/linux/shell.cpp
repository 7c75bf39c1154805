#include "platform/shell.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/modules.h"
#include "platform/text.h"

namespace plat {
namespace {

std::vector<std::string> SplitParameters(std::u16string_view params) {
  std::vector<std::string> out;
  std::u16string cur;
  bool quoted = false, any = false;
  for (char16_t c : params) {
    if (c == u'"') {
      quoted = !quoted;
      any = true;
    } else if ((c == u' ' || c == u'\t') && !quoted) {
      if (any) out.push_back(PathFromWide(cur));
      cur.clear();
      any = false;
    } else {
      cur.push_back(c);
      any = true;
    }
  }
  if (any) out.push_back(PathFromWide(cur));
  return out;
}

#ifndef TD_PROGRAMS_FROM_LIB
#define TD_PROGRAMS_FROM_LIB "../libexec/taledeck/"
#endif

// The project's own stand-ins for system tools: in an installed tree they lie
// in a folder of their own (TD_PROGRAMS_FROM_LIB, relative to the
// libraries), in a build tree in bin/ beside lib/.
std::string ProgramPath(std::u16string_view program, const void* caller) {
  std::string name = PathFromWide(program);
  if (name.find('/') != std::string::npos) return name;
  std::string folder = FolderOfAddress(caller);
  if (folder.empty()) return {};
  std::string installed = folder + TD_PROGRAMS_FROM_LIB + name;
  if (::access(installed.c_str(), X_OK) == 0) return installed;
  return folder + "../bin/" + name;
}

}  // namespace

int StartProgram(std::u16string_view program, std::u16string_view parameters, const void* caller) {
  const std::string path = ProgramPath(program, caller);
  if (path.empty() || ::access(path.c_str(), X_OK) != 0) return 2;
  std::vector<std::string> args = SplitParameters(parameters);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The program runs as a grandchild, so nothing is left to reap; a pipe
  // closed on exec tells whether it started.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return 8;
  pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return 8;
  }
  if (child == 0) {
    ::close(fds[0]);
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::execv(argv[0], argv.data());
      int err = errno;
      ssize_t ignored = ::write(fds[1], &err, sizeof err);
      (void)ignored;
      ::_exit(127);
    }
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  ::close(fds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  while ((n = ::read(fds[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(fds[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 8;
  if (n > 0) return err == ENOENT ? 2 : 5;
  return 42;
}

void DispatchThreadMessages() {}

}  // namespace plat
