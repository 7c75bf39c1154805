/*
 * Lets a sink write under a temporary name beside the destination, which Commit renames into
 * place; without a successful Commit the destructor deletes the temporary file.
 */
#include "platform/mediagraph/sink_target.h"

#include <cwchar>
#include <string>

namespace mg {

// Only the pointer to the destination is kept, so the caller's string must outlive this object.
SinkTarget::SinkTarget(const WCHAR* destination) : destination_(destination) {
  // An empty name stays as it is: the File Writer refuses it itself.
  if (destination && *destination)
    staged_ = WString(destination) + L".part" + std::to_wstring(GetCurrentProcessId()) + L"~";
}

SinkTarget::~SinkTarget() {
  if (!committed_ && !staged_.empty()) DeleteFileW(staged_.c_str());
}

const WCHAR* SinkTarget::Path() const { return staged_.empty() ? destination_ : staged_.c_str(); }

HRESULT SinkTarget::Commit() {
  if (staged_.empty()) {
    committed_ = true;
    return S_OK;
  }
  if (GetFileAttributesW(staged_.c_str()) == INVALID_FILE_ATTRIBUTES) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  // On failure committed_ stays false, so the destructor still removes the staged file.
  if (!MoveFileExW(staged_.c_str(), destination_, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return HRESULT_FROM_WIN32(GetLastError());
  committed_ = true;
  return S_OK;
}

}  // namespace mg
