#include "cli/safety/temp_path.h"

#include <filesystem>

#include "cli/util.h"
#include "platform/interrupts.h"

namespace cli::safety {

TempPath::TempPath(std::string path) : path_(std::move(path)) { plat::RemoveOnInterrupt(path_); }

TempPath::~TempPath() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(FsPath(path_), ec);
  plat::ForgetOnInterrupt(path_);
}

void TempPath::Release() {
  plat::ForgetOnInterrupt(path_);
  path_.clear();
}

}  // namespace cli::safety
