#include "platform/mediagraph/sink_target.h"

#include "platform/win32/win_strings.h"

namespace mg {

SinkTarget::SinkTarget(const WCHAR* destination) : destination_(destination) {
  // An empty name stays as it is: the File Writer refuses it itself.
  if (destination && *destination) {
    staged_.emplace(plat::TempFile::Beside(plat::win::Path(destination)));
    stagedName_ = plat::win::Wide(staged_->path());
  }
}

SinkTarget::~SinkTarget() = default;

const WCHAR* SinkTarget::Path() const { return staged_ ? stagedName_.c_str() : destination_; }

HRESULT SinkTarget::Commit() {
  if (!staged_) {
    committed_ = true;
    return S_OK;
  }
  if (GetFileAttributesW(stagedName_.c_str()) == INVALID_FILE_ATTRIBUTES) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  // The rename is on disk before the conversion reports success.
  if (!MoveFileExW(stagedName_.c_str(), destination_, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return HRESULT_FROM_WIN32(GetLastError());
  staged_->Release();
  committed_ = true;
  return S_OK;
}

}  // namespace mg
