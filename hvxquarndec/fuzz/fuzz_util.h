// Helpers of the decoder's fuzz targets: the library takes paths, so each
// input goes through a file of the process's own.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>

namespace qfuzz {

// A file named after the process, in memory (/dev/shm) where the system
// has it, else in the temporary folder: thousands of runs a second would
// otherwise wait on the disk.
inline std::string ScratchPath(const char* name) {
  const char* base = std::getenv("TMPDIR");
  std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : base && *base ? base : "/tmp";
  return dir + "/quarn_fuzz_" + std::to_string(::getpid()) + "_" + name;
}

inline bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// The decoder writes diagnostic lines to standard output; thousands of runs
// a second would flood it. Standard output goes to /dev/null meanwhile.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::close(null);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, 1);
      ::close(saved_);
    }
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

// Stops the process when a loop runs longer than its input can explain,
// so that a hang shows up as a crash with the input that caused it.
inline void CheckBound(std::size_t iterations, std::size_t bound) {
  if (iterations > bound) std::abort();
}

}  // namespace qfuzz
