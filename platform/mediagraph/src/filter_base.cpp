// The filter base that both sides share: connection, state changes and the
// stream's gate. What differs between the sides (media-type enumeration,
// samples and allocators on Windows, plain byte delivery on Linux) is in
// each side's filter_stream.cpp.
#include "platform/mediagraph/filter_base.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mg {
namespace {

// True when `mt` fills in everything that the partial `want` names.
bool Matches(const AM_MEDIA_TYPE& mt, const AM_MEDIA_TYPE* want) {
  // GUID_NULL in a field of `want` is a wildcard. A `want` that names only the major type matches
  // every subtype and format type under it, and no `want` at all matches everything.
  if (!want) return true;
  if (want->majortype != GUID_NULL && want->majortype != mt.majortype) return false;
  if (want->subtype != GUID_NULL && want->subtype != mt.subtype) return false;
  if (want->formattype != GUID_NULL && want->formattype != mt.formattype) return false;
  return true;
}

// Decides how Connect proceeds: a complete type is tried alone, while a partial one only narrows
// the candidate lists.
bool IsComplete(const AM_MEDIA_TYPE* pmt) {
  return pmt && pmt->majortype != GUID_NULL && pmt->subtype != GUID_NULL && pmt->formattype != GUID_NULL;
}

// Walks the filter's pin list by index. The reference on the filter keeps that list and its pins
// alive for as long as the enumerator exists.
class PinEnumerator final : public IEnumPins {
 public:
  PinEnumerator(BaseFilter* filter, std::size_t next) : filter_(filter), next_(next) { filter_->AddRef(); }
  ~PinEnumerator() { filter_->Release(); }
  MG_REFCOUNTED_OBJECT;

  HRESULT MG_COMCALL QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumPins) return HandOut<IEnumPins>(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT MG_COMCALL Next(ULONG count, IPin** pins, ULONG* fetched) override {
    if (!pins) return E_POINTER;
    // Without `fetched`, the result code can tell the caller only whether a single pin arrived, so
    // larger requests must pass it.
    if (count > 1 && !fetched) return E_INVALIDARG;
    ULONG n = 0;
    const auto& all = filter_->Pins();
    while (n < count && next_ < all.size()) {
      pins[n] = all[next_++].get();
      pins[n]->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT MG_COMCALL Skip(ULONG count) override {
    const std::size_t total = filter_->Pins().size();
    // Compares with what remains instead of adding first, so a huge count cannot overflow. With 2
    // pins and next_ at 1, skipping 1 succeeds, while skipping 2 moves to the end and returns
    // S_FALSE.
    if (count > total - std::min(next_, total)) {
      next_ = total;
      return S_FALSE;
    }
    next_ += count;
    return S_OK;
  }
  HRESULT MG_COMCALL Reset() override {
    next_ = 0;
    return S_OK;
  }
#if defined(_WIN32)
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) PinEnumerator(filter_, next_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
#endif

 private:
  BaseFilter* filter_;
  std::size_t next_;
};

}  // namespace

// ---- pins ----

BasePin::BasePin(BaseFilter* filter, PIN_DIRECTION dir, WString name)
    : filter_(filter), dir_(dir), name_(std::move(name)) {}

BasePin::~BasePin() { ClearConnection(); }

HRESULT BasePin::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPin) return HandOut<IPin>(this, ppv);
  if (riid == IID_IMemInputPin && dir_ == PINDIR_INPUT) return HandOut<IMemInputPin>(this, ppv);
  *ppv = nullptr;
  // Lets a filter add interfaces to its pins, as the File Writer does with IStream.
  return filter_->PinQueryInterface(this, riid, ppv);
}

// Pins have no count of their own: a reference to a pin keeps its whole filter alive. Since each
// end of a connection holds the other in peer_, connected filters keep each other alive until they
// are disconnected.
ULONG BasePin::AddRef() { return filter_->AddRef(); }
ULONG BasePin::Release() { return filter_->Release(); }

// The output pin drives the connection, and both filters must be stopped. A complete `pmt` is
// tried alone, with no fallback to other types.
HRESULT BasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* pmt) {
  if (!receivePin) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(filter_->Lock());
  if (dir_ != PINDIR_OUTPUT) return E_UNEXPECTED;
  if (peer_) return VFW_E_ALREADY_CONNECTED;
  if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  PIN_DIRECTION d;
  if (FAILED(receivePin->QueryDirection(&d)) || d != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  if (IsComplete(pmt)) return TryConnect(receivePin, *pmt);

  // Our own types first, then those of the receiving pin.
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  // Stops at the first type that connects. `last` keeps the error of the latest attempt, so the
  // caller sees VFW_E_NO_ACCEPTABLE_TYPES only when no candidate passed the match.
  auto tryEach = [&](const std::vector<MediaType>& types) {
    for (const MediaType& mt : types) {
      if (!Matches(mt.Get(), pmt)) continue;
      HRESULT hr = TryConnect(receivePin, mt.Get());
      if (SUCCEEDED(hr)) return true;
      last = hr;
    }
    return false;
  };
  if (tryEach(OwnMediaTypes()) || tryEach(PeerMediaTypes(receivePin))) return S_OK;
  return last;
}

std::vector<MediaType> BasePin::OwnMediaTypes() {
  std::vector<MediaType> types;
  // Ends at the first index that does not give S_OK, so an override of ProposeMediaType has to run
  // out of types at some point.
  for (int i = 0;; ++i) {
    MediaType mt;
    if (filter_->ProposeMediaType(this, i, &mt) != S_OK) break;
    types.push_back(std::move(mt));
  }
  return types;
}

HRESULT BasePin::TryConnect(IPin* receivePin, const AM_MEDIA_TYPE& mt) {
  HRESULT hr = filter_->CheckMediaType(this, mt);
  // S_FALSE is a refusal but also a success code. It is turned into an error here, or Connect
  // would take the refused type for a finished connection.
  if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  hr = receivePin->ReceiveConnection(this, &mt);
  if (FAILED(hr)) return hr;
  // Attach takes over a reference without adding one, so it is added first.
  receivePin->AddRef();
  peer_ = ComPtr<IPin>::Attach(receivePin);
  type_ = MediaType(mt);
  // Needs peer_ in place, because the transport is queried from it.
  hr = ConnectTransport();
  if (SUCCEEDED(hr)) hr = filter_->CompleteConnect(this, receivePin);
  if (FAILED(hr)) {
    // The receiving pin has already stored this connection, so both ends are undone. Otherwise it
    // would answer the next candidate type with VFW_E_ALREADY_CONNECTED.
    receivePin->Disconnect();
    ClearConnection();
    return hr;
  }
  return S_OK;
}

// The receiving half of TryConnect, called by the output pin. On failure it clears only its own
// end, since the connector has not stored anything yet.
HRESULT BasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) {
  if (!connector || !pmt) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(filter_->Lock());
  if (dir_ != PINDIR_INPUT) return E_UNEXPECTED;
  if (peer_) return VFW_E_ALREADY_CONNECTED;
  if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (filter_->CheckMediaType(this, *pmt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  connector->AddRef();
  peer_ = ComPtr<IPin>::Attach(connector);
  type_ = MediaType(*pmt);
  HRESULT hr = filter_->CompleteConnect(this, connector);
  if (FAILED(hr)) {
    ClearConnection();
    return hr;
  }
  return S_OK;
}

void BasePin::ClearConnection() {
  // The filter is told first, while the peer and the type can still be read. A pin that is not
  // connected skips the call, so clearing twice does not notify twice.
  if (peer_) filter_->BreakConnect(this);
#if defined(_WIN32)
  allocator_.Reset();
#endif
  peerInput_.Reset();
  peer_.Reset();
  type_.Clear();
}

// Breaks this end only; the peer keeps its side until its own Disconnect is called.
HRESULT BasePin::Disconnect() {
  std::lock_guard<std::recursive_mutex> hold(filter_->Lock());
  if (!peer_) return S_FALSE;
  if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  ClearConnection();
  return S_OK;
}

// No lock here: streaming asks while the graph may hold the filter lock
// to stop it, and a connection cannot change before it has stopped.
HRESULT BasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = peer_.Get();
  if (!peer_) return VFW_E_NOT_CONNECTED;
  peer_->AddRef();
  return S_OK;
}

HRESULT BasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  std::memset(pmt, 0, sizeof *pmt);
  if (!peer_) return VFW_E_NOT_CONNECTED;
  return CopyMediaType(pmt, &type_.Get());
}

HRESULT BasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  // The caller receives a counted reference and has to release it.
  info->pFilter = filter_;
  filter_->AddRef();
  info->dir = dir_;
  CopyName(info->achName, name_);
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

// Callers hold the stream lock, so the state cannot become stopped between this check and the
// delivery. Stopped outranks flushing, and flushing outranks an earlier failure. `afterFailure`
// lets each caller choose its answer: EndOfStream passes S_FALSE to end quietly.
HRESULT BasePin::StreamGate(HRESULT afterFailure) const {
  if (filter_->State() == State_Stopped) return VFW_E_WRONG_STATE;
  if (flushing_) return S_FALSE;
  if (filter_->StreamHasFailed()) return afterFailure;
  return S_OK;
}

HRESULT BasePin::TakeData(const BYTE* data, LONG length) {
  // Filters may rely on a length that is not negative. A null pointer is accepted only with length
  // 0.
  if (length < 0 || (length > 0 && !data)) return E_POINTER;
  HRESULT hr = filter_->ReceiveData(this, data, length);
  if (FAILED(hr)) filter_->StreamFailed(hr);
  return hr;
}

HRESULT BasePin::EndOfStream() {
  if (dir_ != PINDIR_INPUT) return E_UNEXPECTED;
  std::lock_guard<std::mutex> hold(filter_->StreamLock());
  // After a failure the stream is not finished as if it were whole.
  HRESULT hr = StreamGate(S_FALSE);
  if (hr != S_OK) return hr;
  hr = filter_->ReceiveEndOfStream(this);
  if (FAILED(hr)) filter_->StreamFailed(hr);
  return hr;
}

HRESULT BasePin::DeliverEndOfStream() {
  if (!peer_) return VFW_E_NOT_CONNECTED;
  // Goes through the peer's IPin, not its data side, so it also reaches a peer that pulls its own
  // data.
  return peer_->EndOfStream();
}

// ---- filter ----

BaseFilter::BaseFilter(const CLSID& clsid) : clsid_(clsid) {}

// Pins are destroyed while the other members still exist, because a connected pin calls back into
// the filter. The derived part is already gone by then, so that call lands in the empty
// BreakConnect below, not in an override.
BaseFilter::~BaseFilter() { pins_.clear(); }

HRESULT BaseFilter::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IBaseFilter) return HandOut<IBaseFilter>(this, ppv);
#if defined(_WIN32)
  if (riid == IID_IMediaFilter || riid == IID_IPersist) return HandOut<IBaseFilter>(this, ppv);
#endif
  *ppv = nullptr;
  return QueryOwnInterface(riid, ppv);
}

HRESULT BaseFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

HRESULT BaseFilter::Stop() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (state_ == State_Stopped) return S_OK;
  // Releases a delivery waiting for a buffer, then waits for it to end.
  for (const auto& p : pins_) p->Deactivate();
  // Taken after lock_, in the same order as in Pause. Once it is held no delivery is inside the
  // filter, so OnStop can tear down what ReceiveData uses, and later deliveries meet the stopped
  // state at the gate.
  std::lock_guard<std::mutex> streaming(stream_);
  state_ = State_Stopped;
  OnStop();
  return S_OK;
}

HRESULT BaseFilter::Pause() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (state_ == State_Stopped) {
    std::lock_guard<std::mutex> streaming(stream_);
    // A failure belongs to one run; starting again from stopped reopens the gate.
    streamFailed_ = false;
    HRESULT hr = S_OK;
    for (const auto& p : pins_) {
      hr = p->Activate();
      if (FAILED(hr)) break;
    }
    if (SUCCEEDED(hr)) hr = OnPause();
    // state_ is still stopped here. OnStop runs even if OnPause failed halfway or was never
    // reached, so overrides must cope with a partial start.
    if (FAILED(hr)) {
      for (const auto& p : pins_) p->Deactivate();
      OnStop();
      return hr;
    }
  }
  state_ = State_Paused;
  return S_OK;
}

HRESULT BaseFilter::Run(REFERENCE_TIME) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (state_ == State_Stopped) {
    // Pause takes lock_ again, which works because the mutex is recursive.
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  state_ = State_Running;
  return S_OK;
}

// The timeout is ignored: Stop, Pause and Run finish their change before they return, so there is
// nothing to wait for.
HRESULT BaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = state_;
  return S_OK;
}

HRESULT BaseFilter::EnumPins(IEnumPins** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = new (std::nothrow) PinEnumerator(this, 0);
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

HRESULT BaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  graph_ = graph;
  name_ = name ? WString(name) : WString();
  return S_OK;
}

// Defaults for filters that override only what they need: no types proposed, extra interfaces
// refused, end of stream accepted. Data is refused with E_UNEXPECTED, so a filter fed through its
// pins must override ReceiveData.
HRESULT BaseFilter::ProposeMediaType(BasePin*, int, MediaType*) { return S_FALSE; }
HRESULT BaseFilter::CompleteConnect(BasePin*, IPin*) { return S_OK; }
void BaseFilter::BreakConnect(BasePin*) {}
HRESULT BaseFilter::PinQueryInterface(BasePin*, REFIID, void**) { return E_NOINTERFACE; }
HRESULT BaseFilter::ReceiveData(BasePin*, const BYTE*, LONG) { return E_UNEXPECTED; }
HRESULT BaseFilter::ReceiveEndOfStream(BasePin*) { return S_OK; }
HRESULT BaseFilter::QueryOwnInterface(REFIID, void**) { return E_NOINTERFACE; }
HRESULT BaseFilter::OnPause() { return S_OK; }
void BaseFilter::OnStop() {}

void BaseFilter::StreamFailed(HRESULT hr) {
  // Only the first failure of a run reaches the graph; later ones, often its consequences, are
  // dropped. The flag also closes the stream gate until the next start.
  if (streamFailed_) return;
  streamFailed_ = true;
  NotifyEvent(EC_ERRORABORT, hr, 0);
}

// The returned pointer stays valid as more pins are added, since the vector moves the owning
// pointers and not the pins. The filter keeps ownership.
BasePin* BaseFilter::AddPin(PIN_DIRECTION dir, WString name) {
  pins_.push_back(std::make_unique<BasePin>(this, dir, std::move(name)));
  return pins_.back().get();
}

HRESULT BaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  IFilterGraph* graph = graph_;
  // Outside a graph there is nobody to tell, and the event is lost. StreamFailed ignores this
  // result, while the File Writer returns it from its end of stream.
  if (!graph) return E_UNEXPECTED;
  ComPtr<IMediaEventSink> sink;
  if (FAILED(graph->QueryInterface(IID_IMediaEventSink, sink.PutVoid()))) return E_NOINTERFACE;
  return sink->Notify(code, param1, param2);
}

}  // namespace mg
