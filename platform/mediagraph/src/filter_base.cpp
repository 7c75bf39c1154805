/*
 * Provides the pin and filter behaviour that concrete filters build on: connection, choice of
 * media type, state changes and data flow. A pin checks the protocol and leaves decisions to its
 * filter's virtual hooks. Connecting an output pin has the input pin accept through
 * ReceiveConnection first, and only then completes its own side. After that, Deliver passes bytes
 * to the peer, whose Receive forwards them to its filter. Connect and Disconnect need a stopped
 * filter, while Receive needs a paused or running one.
 */
#include "platform/mediagraph/filter_base.h"

#include <cstring>

namespace mg {
namespace {

// True when `mt` fills in everything that the partial `want` names.
bool Matches(const AM_MEDIA_TYPE& mt, const AM_MEDIA_TYPE* want) {
  if (!want) return true;
  if (want->majortype != GUID_NULL && want->majortype != mt.majortype) return false;
  if (want->subtype != GUID_NULL && want->subtype != mt.subtype) return false;
  if (want->formattype != GUID_NULL && want->formattype != mt.formattype) return false;
  return true;
}

// The format type is not required, so a type with just these two set is tried as it stands,
// without going through the proposals.
bool IsComplete(const AM_MEDIA_TYPE* pmt) {
  return pmt && pmt->majortype != GUID_NULL && pmt->subtype != GUID_NULL;
}

class PinEnumerator final : public IEnumPins {
 public:
  // The pins belong to the filter, so a reference on it keeps them alive during the enumeration.
  explicit PinEnumerator(BaseFilter* filter) : filter_(filter) { filter_->AddRef(); }
  ~PinEnumerator() { filter_->Release(); }
  MG_REFCOUNTED_OBJECT;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumPins) return HandOut<IEnumPins>(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override {
    if (!pins) return E_POINTER;
    ULONG n = 0;
    const auto& all = filter_->Pins();
    while (n < count && next_ < all.size()) {
      pins[n] = all[next_++].get();
      pins[n]->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    // Asking for 3 of 2 pins gives S_FALSE, but both pins handed out carry a reference that the
    // caller must release.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // next_ may pass the end; Next then gives no pins until Reset.
    next_ += count;
    return next_ <= filter_->Pins().size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  BaseFilter* filter_;
  std::size_t next_ = 0;
};

}  // namespace

BasePin::BasePin(BaseFilter* filter, PIN_DIRECTION dir, std::u16string name)
    : filter_(filter), dir_(dir), name_(std::move(name)) {}

BasePin::~BasePin() { ClearConnection(); }

HRESULT BasePin::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPin) return HandOut<IPin>(this, ppv);
  if (riid == IID_IMemInputPin && dir_ == PINDIR_INPUT) return HandOut<IMemInputPin>(this, ppv);
  *ppv = nullptr;
  return filter_->PinQueryInterface(this, riid, ppv);
}

// A pin has no count of its own. A reference to it holds the whole filter, so the pin cannot
// vanish before its owner.
ULONG BasePin::AddRef() { return filter_->AddRef(); }
ULONG BasePin::Release() { return filter_->Release(); }

HRESULT BasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* pmt) {
  if (!receivePin) return E_POINTER;
  if (dir_ != PINDIR_OUTPUT) return E_UNEXPECTED;
  if (peer_) return VFW_E_ALREADY_CONNECTED;
  if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  PIN_DIRECTION d;
  if (FAILED(receivePin->QueryDirection(&d)) || d != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  // A complete type is the caller's final word: if it is refused, no other is tried.
  if (IsComplete(pmt)) return TryConnect(receivePin, *pmt);

  // The output side's proposals are tried first, then those of the input pin. Each list ends at
  // the first answer other than S_OK, and if nothing fits, the caller gets the failure of the last
  // attempt.
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int i = 0;; ++i) {
    MediaType mt;
    if (filter_->ProposeMediaType(this, i, &mt) != S_OK) break;
    if (!Matches(mt.Get(), pmt)) continue;
    HRESULT hr = TryConnect(receivePin, mt.Get());
    if (SUCCEEDED(hr)) return hr;
    last = hr;
  }
  for (int i = 0;; ++i) {
    MediaType mt;
    if (receivePin->GetMediaType(i, &mt.Get()) != S_OK) break;
    if (!Matches(mt.Get(), pmt)) continue;
    HRESULT hr = TryConnect(receivePin, mt.Get());
    if (SUCCEEDED(hr)) return hr;
    last = hr;
  }
  return last;
}

HRESULT BasePin::TryConnect(IPin* receivePin, const AM_MEDIA_TYPE& mt) {
  HRESULT hr = filter_->CheckMediaType(this, mt);
  // S_FALSE is a refusal as well, although SUCCEEDED would let it pass, so it is turned into an
  // error.
  if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  hr = receivePin->ReceiveConnection(this, &mt);
  if (FAILED(hr)) return hr;
  peer_ = receivePin;
  peer_->AddRef();
  type_ = MediaType(mt);
  // A pin without IMemInputPin still connects; peerInput_ stays null and Deliver reports
  // VFW_E_NOT_CONNECTED. Such a pair has to pass data through another interface.
  void* input = nullptr;
  if (SUCCEEDED(peer_->QueryInterface(IID_IMemInputPin, &input))) {
    peerInput_ = static_cast<IMemInputPin*>(input);
    peerInput_->Release();  // lives as long as peer_
  }
  // Runs after peer_ and type_ are set, so that the filter's hook can use them.
  hr = filter_->CompleteConnect(this, receivePin);
  if (FAILED(hr)) {
    // The input pin has already recorded this connection. Unless it lets go, it would keep its
    // reference and refuse later attempts as already connected.
    receivePin->Disconnect();
    ClearConnection();
    return hr;
  }
  return S_OK;
}

HRESULT BasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) {
  if (!connector || !pmt) return E_POINTER;
  if (dir_ != PINDIR_INPUT) return E_UNEXPECTED;
  if (peer_) return VFW_E_ALREADY_CONNECTED;
  if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (filter_->CheckMediaType(this, *pmt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  peer_ = connector;
  peer_->AddRef();
  type_ = MediaType(*pmt);
  // A failure here travels back to the connecting pin, whose TryConnect has not yet stored
  // anything.
  HRESULT hr = filter_->CompleteConnect(this, connector);
  if (FAILED(hr)) {
    ClearConnection();
    return hr;
  }
  return S_OK;
}

void BasePin::ClearConnection() {
  if (peer_) {
    // Called while peer_ and type_ are still valid, so the filter can use them to let go of what
    // it holds. This also runs after a failed CompleteConnect, so an override must cope with a
    // half-made connection.
    filter_->BreakConnect(this);
    peer_->Release();
  }
  peer_ = nullptr;
  peerInput_ = nullptr;
  type_.Clear();
}

HRESULT BasePin::Disconnect() {
  if (!peer_) return S_FALSE;
  if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  ClearConnection();
  return S_OK;
}

HRESULT BasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = peer_;
  if (!peer_) return VFW_E_NOT_CONNECTED;
  peer_->AddRef();
  return S_OK;
}

HRESULT BasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  // Zeroed first, so that the caller has an empty type and no stray pointers when the pin is not
  // connected.
  std::memset(pmt, 0, sizeof *pmt);
  if (!peer_) return VFW_E_NOT_CONNECTED;
  return CopyMediaType(pmt, &type_.Get());
}

HRESULT BasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  // The caller receives a reference to the filter and must release it.
  info->pFilter = filter_;
  filter_->AddRef();
  info->dir = dir_;
  // Longer names are cut to 127 characters, which leaves room for the terminator in achName.
  std::size_t n = std::min<std::size_t>(name_.size(), 127);
  std::memcpy(info->achName, name_.data(), n * sizeof(WCHAR));
  info->achName[n] = 0;
  return S_OK;
}

HRESULT BasePin::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = dir_;
  return S_OK;
}

HRESULT BasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  return filter_->CheckMediaType(this, *pmt) == S_OK ? S_OK : S_FALSE;
}

HRESULT BasePin::GetMediaType(int index, AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  MediaType mt;
  HRESULT hr = filter_->ProposeMediaType(this, index, &mt);
  // S_FALSE passes through unchanged, since it marks the end of the list for Connect.
  if (hr != S_OK) return hr;
  return CopyMediaType(pmt, &mt.Get());
}

HRESULT BasePin::EndOfStream() {
  if (dir_ != PINDIR_INPUT) return E_UNEXPECTED;
  return filter_->ReceiveEndOfStream(this);
}

HRESULT BasePin::Receive(const BYTE* data, LONG length) {
  if (dir_ != PINDIR_INPUT) return E_UNEXPECTED;
  // Null data is accepted only with a length of 0.
  if (length < 0 || (length > 0 && !data)) return E_POINTER;
  if (filter_->State() == State_Stopped) return VFW_E_WRONG_STATE;
  return filter_->ReceiveData(this, data, length);
}

HRESULT BasePin::Deliver(const BYTE* data, std::size_t length) {
  if (!peer_ || !peerInput_) return VFW_E_NOT_CONNECTED;
  // Receive takes a 32-bit LONG, so long data is split: 2.5 GiB goes out as pieces of 1, 1 and 0.5
  // GiB. A length of 0 sends nothing.
  constexpr std::size_t kMax = 1u << 30;
  while (length > 0) {
    std::size_t n = std::min(length, kMax);
    HRESULT hr = peerInput_->Receive(data, static_cast<LONG>(n));
    if (FAILED(hr)) return hr;
    data += n;
    length -= n;
  }
  return S_OK;
}

HRESULT BasePin::DeliverEndOfStream() {
  if (!peer_) return VFW_E_NOT_CONNECTED;
  // Goes through IPin and not IMemInputPin, so it also reaches a peer that has no peerInput_.
  return peer_->EndOfStream();
}

BaseFilter::BaseFilter(const CLSID& clsid) : clsid_(clsid) {}
BaseFilter::~BaseFilter() = default;

HRESULT BaseFilter::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IBaseFilter) return HandOut<IBaseFilter>(this, ppv);
  *ppv = nullptr;
  return QueryOwnInterface(riid, ppv);
}

HRESULT BaseFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

HRESULT BaseFilter::Stop() {
  // OnStop runs only when leaving an active state, so a second Stop does not repeat it.
  if (state_ != State_Stopped) OnStop();
  state_ = State_Stopped;
  return S_OK;
}

HRESULT BaseFilter::Pause() {
  // Going from running back to paused skips OnPause, so resources opened there are not opened
  // twice.
  if (state_ == State_Stopped) {
    HRESULT hr = OnPause();
    if (FAILED(hr)) {
      // Undoes what OnPause managed before it failed. OnStop must therefore cope with a partial
      // start; the state remains stopped.
      OnStop();
      return hr;
    }
  }
  state_ = State_Paused;
  return S_OK;
}

HRESULT BaseFilter::Run(REFERENCE_TIME) {
  if (state_ == State_Stopped) {
    // Starting from stopped goes through Pause, so OnPause has succeeded before the filter counts
    // as running.
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  state_ = State_Running;
  return S_OK;
}

HRESULT BaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = state_;
  return S_OK;
}

HRESULT BaseFilter::EnumPins(IEnumPins** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = new PinEnumerator(this);
  return S_OK;
}

HRESULT BaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  graph_ = graph;
  name_ = name ? std::u16string(name) : std::u16string();
  return S_OK;
}

// S_FALSE for the first index means an empty list, so a filter that does not override this
// proposes no types.
HRESULT BaseFilter::ProposeMediaType(BasePin*, int, MediaType*) { return S_FALSE; }
HRESULT BaseFilter::CompleteConnect(BasePin*, IPin*) { return S_OK; }
void BaseFilter::BreakConnect(BasePin*) {}
HRESULT BaseFilter::PinQueryInterface(BasePin*, REFIID, void**) { return E_NOINTERFACE; }
HRESULT BaseFilter::ReceiveData(BasePin*, const BYTE*, LONG) { return E_UNEXPECTED; }
HRESULT BaseFilter::ReceiveEndOfStream(BasePin*) { return S_OK; }
HRESULT BaseFilter::QueryOwnInterface(REFIID, void**) { return E_NOINTERFACE; }
HRESULT BaseFilter::OnPause() { return S_OK; }
void BaseFilter::OnStop() {}

BasePin* BaseFilter::AddPin(PIN_DIRECTION dir, std::u16string name) {
  pins_.push_back(std::make_unique<BasePin>(this, dir, std::move(name)));
  // pins_ owns the pin. The pointer stays valid as further pins are added, because only the
  // unique_ptr moves when the vector grows.
  return pins_.back().get();
}

HRESULT BaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  if (!graph_) return E_UNEXPECTED;
  ComPtr<IMediaEventSink> sink;
  // The sink is asked for anew with each event and released on return, so the filter keeps no
  // reference to it.
  if (FAILED(graph_->QueryInterface(IID_IMediaEventSink, sink.PutVoid()))) return E_NOINTERFACE;
  return sink->Notify(code, param1, param2);
}

}  // namespace mg
