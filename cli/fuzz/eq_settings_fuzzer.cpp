// Any bytes as an equaliser settings file, checked as the host checks it
// before the tone library reads it: an answer always, one line naming the
// file when something is wrong.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "cli/eq_settings.h"
#include "platform/files.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The reader takes a path: the file lives in memory where the system has
// a memory file system.
const std::string& ScratchFile() {
  static const std::string path = [] {
    std::error_code ec;
    const std::string dir = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : plat::TempFolder();
    return dir + "/td_eq_fuzz_" + std::to_string(std::random_device{}()) + ".ini";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = ScratchFile();
  {
    plat::File f = plat::File::Open(path, plat::File::Mode::kCreate);
    Check(f && (size == 0 || f.Write(data, size)) && f.Close());
  }
  const std::string problem = cli::CheckEqualiserFile(path);
  if (!problem.empty()) {
    Check(problem.rfind("equaliser settings " + path + ": [Band", 0) == 0);
    Check(problem.find('\n') == std::string::npos);
  }
  plat::RemoveFile(path);
  return 0;
}
