/*
 * Answers questions about the process and its machine, and writes messages to standard error. The
 * environment functions share one lock and hand out copies, because a change may move or free the
 * memory that environ and getenv point into. The lock binds only callers of these functions; a
 * direct setenv elsewhere bypasses it.
 */
#include "platform/system.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <string>
#include <sched.h>

#include "platform/linux/environment.h"
#include "platform/text.h"

extern char** environ;

namespace plat {

namespace {

std::mutex& EnvironmentLock() {
  static std::mutex m;
  return m;
}

}  // namespace

std::vector<std::string> environment::Snapshot() {
  std::lock_guard lock(EnvironmentLock());
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

std::optional<std::string> GetEnv(const char* name) {
  std::lock_guard lock(EnvironmentLock());
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// A null `value` removes the variable, while an empty one sets it to empty.
bool SetEnv(const char* name, const char* value) {
  if (!name || !*name) return false;
  std::lock_guard lock(EnvironmentLock());
  return (value ? ::setenv(name, value, 1) : ::unsetenv(name)) == 0;
}

long ProcessId() { return static_cast<long>(::getpid()); }

std::optional<unsigned long long> AvailableMemory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  unsigned long long kib = 0;
  std::string unit;
  // Reads name, number and unit in turn: "MemAvailable: 2048 kB" gives 2097152 bytes. A line that
  // lacks one of the three upsets the reading of those after it.
  while (in >> key >> kib >> unit)
    if (key == "MemAvailable:") return kib * 1024ULL;
  return std::nullopt;
}

unsigned ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this process may use: limited to 2 of 8, it gets 2.
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

bool ProcessRunning(long pid) {
  // kill takes 0 and negative numbers as process groups, not as one process.
  if (pid <= 0) return false;
  // A process of another user still runs when the signal is refused.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void DebugOutput(std::string_view utf8) {
  std::string line(utf8);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void DebugOutput(std::u16string_view text) { DebugOutput(WideToUtf8(text)); }

int ShowMessageBox(std::u16string_view title, std::u16string_view text, MessageIcon) {
  // Appended piece by piece: GCC 12 at -O3 flags a chain of `+` on a
  // literal as overlapping memcpy (-Wrestrict) where there is none.
  const std::string t = WideToUtf8(title), body = WideToUtf8(text);
  std::string line;
  // The 4 covers the bracket before the title, the bracket and space after it, and the newline.
  line.reserve(t.size() + body.size() + 4);
  line.append(1, '[').append(t).append("] ").append(body).append(1, '\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 1;
}

}  // namespace plat
