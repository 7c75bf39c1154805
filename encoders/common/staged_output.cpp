/*
 * Holds the rename or cleanup of the temporary file, with committed_ deciding whether the
 * destructor still has to remove it.
 */
#include "common/staged_output.h"

namespace enc {

// destination_ is declared before temp_, so it is already set when temp_ is derived from it.
StagedOutput::StagedOutput(std::string destination)
    : destination_(std::move(destination)), temp_(plat::SiblingTempPath(destination_)) {}

StagedOutput::~StagedOutput() {
  if (!committed_) plat::RemoveFile(temp_);
}

bool StagedOutput::Commit() {
  if (committed_) return true;
  committed_ = plat::RenameFile(temp_, destination_);
  return committed_;
}

}  // namespace enc
