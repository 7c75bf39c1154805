// An output file written under a temporary name beside its destination and
// renamed into place only when complete, so a failure leaves nothing
// behind and never spoils an older file of the same name.
#pragma once

#include <string>

#include "platform/files.h"

namespace enc {

class StagedOutput {
 public:
  explicit StagedOutput(std::string destination);
  ~StagedOutput();
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // Path of the temporary file to write.
  const std::string& path() const { return temp_; }
  // Moves the temporary file to the destination; false when that fails
  // (the temporary file is then removed).
  bool Commit();

 private:
  std::string destination_;
  std::string temp_;
  bool committed_ = false;
};

}  // namespace enc
