// The file that a graph's File Writer is given for a destination. Where
// the platform's File Writer writes straight into the named file (Windows),
// it writes beside the destination instead and the file takes the
// destination's place only when the conversion succeeded; the layer's own
// File Writer (Linux) does that itself, so its target is the destination.
#pragma once

#include <optional>

#include "platform/files.h"
#include "platform/mediagraph/com.h"

namespace mg {

class SinkTarget {
 public:
  explicit SinkTarget(const WCHAR* destination);
  // The written file goes unless it was committed.
  ~SinkTarget();
  SinkTarget(const SinkTarget&) = delete;
  SinkTarget& operator=(const SinkTarget&) = delete;

  // The name for the File Writer; null when the destination is null.
  const WCHAR* Path() const;
  // After the graph has let go of the file: it becomes the destination.
  HRESULT Commit();

 private:
  const WCHAR* destination_;
  std::optional<plat::TempFile> staged_;
  WString stagedName_;
  bool committed_ = false;
};

}  // namespace mg
