// The Linux side of the filter base: media types by index and plain byte
// delivery between pins, on the graph's own thread.
#include "platform/mediagraph/filter_base.h"

#include <algorithm>

namespace mg {

HRESULT BasePin::GetMediaType(int index, AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  MediaType mt;
  HRESULT hr = filter_->ProposeMediaType(this, index, &mt);
  if (hr != S_OK) return hr;
  return CopyMediaType(pmt, &mt.Get());
}

std::vector<MediaType> BasePin::PeerMediaTypes(IPin* receivePin) {
  std::vector<MediaType> types;
  for (int i = 0;; ++i) {
    MediaType mt;
    if (receivePin->GetMediaType(i, &mt.Get()) != S_OK) break;
    types.push_back(mt);
  }
  return types;
}

// A peer without a data side still connects: it pulls its data itself.
HRESULT BasePin::ConnectTransport() {
  peerInput_.Reset();
  peer_->QueryInterface(IID_IMemInputPin, peerInput_.PutVoid());
  return S_OK;
}

HRESULT BasePin::Receive(const BYTE* data, LONG length) {
  if (dir_ != PINDIR_INPUT) return E_UNEXPECTED;
  std::lock_guard<std::mutex> hold(filter_->StreamLock());
  const HRESULT hr = StreamGate(E_FAIL);
  if (hr != S_OK) return hr;
  return TakeData(data, length);
}

HRESULT BasePin::Deliver(const BYTE* data, std::size_t length) {
  if (dir_ != PINDIR_OUTPUT) return E_UNEXPECTED;
  if (!peer_ || !peerInput_) return VFW_E_NOT_CONNECTED;
  constexpr std::size_t kMax = 1u << 30;
  while (length > 0) {
    const std::size_t n = std::min(length, kMax);
    const HRESULT hr = peerInput_->Receive(data, static_cast<LONG>(n));
    if (FAILED(hr)) return hr;
    data += n;
    length -= n;
  }
  return S_OK;
}

HRESULT BasePin::Activate() {
  flushing_ = false;
  return S_OK;
}

void BasePin::Deactivate() {}

}  // namespace mg
