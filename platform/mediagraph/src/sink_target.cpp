#include "platform/mediagraph/sink_target.h"

namespace mg {

// The layer's File Writer writes beside the destination itself.
SinkTarget::SinkTarget(const WCHAR* destination) : destination_(destination) {}
SinkTarget::~SinkTarget() = default;
const WCHAR* SinkTarget::Path() const { return destination_; }
HRESULT SinkTarget::Commit() {
  committed_ = true;
  return S_OK;
}

}  // namespace mg
