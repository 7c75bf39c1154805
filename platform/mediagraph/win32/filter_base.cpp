/*
 * Supplies the pins, enumerators and state changes that DirectShow filters have in common, leaving
 * formats and data handling to hooks a derived filter overrides. A connection starts at the output
 * pin, which tries types until the input pin accepts one and then settles the allocator. Data
 * arrives in Receive on an input pin, goes to the filter's ReceiveData, and can go on through
 * Deliver to the next filter within the same call. The filter lock covers connections and state,
 * the stream lock covers arriving data. Where both are needed the filter lock comes first, so code
 * holding the stream lock must not wait for the filter lock.
 */
#include "platform/mediagraph/win32/filter_base.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mg {
namespace {

// GUID_NULL in a field of the wanted type leaves that field open, and no wanted type at all
// matches everything.
bool Matches(const AM_MEDIA_TYPE& mt, const AM_MEDIA_TYPE* want) {
  if (!want) return true;
  if (want->majortype != GUID_NULL && want->majortype != mt.majortype) return false;
  if (want->subtype != GUID_NULL && want->subtype != mt.subtype) return false;
  if (want->formattype != GUID_NULL && want->formattype != mt.formattype) return false;
  return true;
}

bool IsComplete(const AM_MEDIA_TYPE* pmt) {
  return pmt && pmt->majortype != GUID_NULL && pmt->subtype != GUID_NULL && pmt->formattype != GUID_NULL;
}

// The copy comes from the COM task allocator because the caller frees it with CoTaskMemFree.
// Returns null when memory runs out.
WCHAR* TaskCopy(const WString& s) {
  auto* p = static_cast<WCHAR*>(CoTaskMemAlloc((s.size() + 1) * sizeof(WCHAR)));
  if (p) std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
  return p;
}

// Cuts the name to fit and still terminates it: with a capacity of 4, "input" becomes "inp". The
// capacity must be at least 1, or the subtraction wraps.
void CopyName(WCHAR* dst, std::size_t cap, const WString& s) {
  const std::size_t n = std::min(s.size(), cap - 1);
  std::memcpy(dst, s.data(), n * sizeof(WCHAR));
  dst[n] = 0;
}

// Walks the filter's live pin list by index. The reference on the filter keeps that list, and the
// pins in it, alive as long as the enumerator.
class PinEnumerator final : public IEnumPins {
 public:
  PinEnumerator(BaseFilter* filter, std::size_t next) : filter_(filter), next_(next) { filter_->AddRef(); }
  ~PinEnumerator() { filter_->Release(); }
  MG_REFCOUNTED_OBJECT;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumPins) return HandOut<IEnumPins>(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override {
    if (!pins) return E_POINTER;
    // Without the fetched count, a caller asking for several could not tell how many entries were
    // filled.
    if (count > 1 && !fetched) return E_INVALIDARG;
    ULONG n = 0;
    const auto& all = filter_->Pins();
    while (n < count && next_ < all.size()) {
      pins[n] = all[next_++].get();
      pins[n]->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    // With two pins, position 1 and a request for three, one pin is returned, fetched is 1 and the
    // result is S_FALSE.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    const std::size_t total = filter_->Pins().size();
    // Compares with what is left instead of adding first, so a huge count cannot overflow. With
    // two pins at position 1, Skip(2) exceeds the one left and moves to the end.
    if (count > total - std::min(next_, total)) {
      next_ = total;
      return S_FALSE;
    }
    next_ += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) PinEnumerator(filter_, next_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  BaseFilter* filter_;
  std::size_t next_;
};

// Keeps no list of its own and asks the filter for the type at each index, so the sequence ends at
// the first index the filter does not answer with S_OK. The pin's reference is really the
// filter's, so filter_ needs none of its own.
class TypeEnumerator final : public IEnumMediaTypes {
 public:
  TypeEnumerator(BasePin* pin, BaseFilter* filter, int next) : pin_(pin), filter_(filter), next_(next) {
    pin_->AddRef();
  }
  ~TypeEnumerator() { pin_->Release(); }
  MG_REFCOUNTED_OBJECT;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumMediaTypes) return HandOut<IEnumMediaTypes>(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
    if (!types) return E_POINTER;
    if (count > 1 && !fetched) return E_INVALIDARG;
    ULONG n = 0;
    while (n < count) {
      MediaType mt;
      if (filter_->ProposeMediaType(pin_, next_, &mt) != S_OK) break;
      AM_MEDIA_TYPE* copy = CreateMediaType(&mt.Get());
      if (!copy) break;
      types[n++] = copy;
      ++next_;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // The cap keeps a large unsigned count from turning negative as an int. The probe then asks
    // for the last type skipped: from 0, Skip(2) tests index 1.
    next_ += static_cast<int>(std::min<ULONG>(count, 1u << 20));
    MediaType probe;
    return filter_->ProposeMediaType(pin_, next_ - 1, &probe) == S_OK ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) TypeEnumerator(pin_, filter_, next_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  BasePin* pin_;
  BaseFilter* filter_;
  int next_;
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
  // Interfaces that only some filters offer on their pins, such as stream configuration, are
  // answered by the filter.
  return filter_->PinQueryInterface(this, riid, ppv);
}

// Pins have no count of their own: a reference to a pin keeps its whole filter alive. Two
// connected filters of this kind therefore hold each other until the connection is broken.
ULONG BasePin::AddRef() { return filter_->AddRef(); }
ULONG BasePin::Release() { return filter_->Release(); }

// Only a stopped, unconnected output pin may start a connection. A type with all three GUIDs set
// is tried alone. Otherwise the filter's own proposals come first and the receiver's types second,
// both narrowed by whatever the caller did specify.
HRESULT BasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* pmt) {
  if (!receivePin) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(filter_->Lock());
  if (dir_ != PINDIR_OUTPUT) return E_UNEXPECTED;
  if (peer_) return VFW_E_ALREADY_CONNECTED;
  if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  PIN_DIRECTION d;
  if (FAILED(receivePin->QueryDirection(&d)) || d != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  if (IsComplete(pmt)) return TryConnect(receivePin, *pmt);

  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int i = 0;; ++i) {
    MediaType mt;
    if (filter_->ProposeMediaType(this, i, &mt) != S_OK) break;
    if (!Matches(mt.Get(), pmt)) continue;
    HRESULT hr = TryConnect(receivePin, mt.Get());
    if (SUCCEEDED(hr)) return hr;
    last = hr;
  }
  ComPtr<IEnumMediaTypes> types;
  if (SUCCEEDED(receivePin->EnumMediaTypes(types.Put())) && types) {
    AM_MEDIA_TYPE* mt = nullptr;
    while (types->Next(1, &mt, nullptr) == S_OK) {
      HRESULT hr = Matches(*mt, pmt) ? TryConnect(receivePin, *mt) : VFW_E_NO_ACCEPTABLE_TYPES;
      DeleteMediaType(mt);
      if (SUCCEEDED(hr)) return hr;
      // A plain type mismatch does not replace an earlier error, so the caller gets the more
      // telling reason.
      if (hr != VFW_E_NO_ACCEPTABLE_TYPES) last = hr;
    }
  }
  return last;
}

HRESULT BasePin::TryConnect(IPin* receivePin, const AM_MEDIA_TYPE& mt) {
  HRESULT hr = filter_->CheckMediaType(this, mt);
  // Only S_OK accepts a type; S_FALSE is a success code, so it is turned into a real error here.
  if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  hr = receivePin->ReceiveConnection(this, &mt);
  if (FAILED(hr)) return hr;
  // The peer and type are stored before the allocator and CompleteConnect steps, which may look at
  // them. If one of those fails, the receiver already counts itself connected, so both ends must
  // be undone.
  peer_ = receivePin;
  peer_->AddRef();
  type_ = MediaType(mt);
  hr = peer_->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&peerInput_));
  if (SUCCEEDED(hr)) hr = DecideAllocator();
  if (SUCCEEDED(hr)) hr = filter_->CompleteConnect(this, receivePin);
  if (FAILED(hr)) {
    receivePin->Disconnect();
    ClearConnection();
    return hr;
  }
  return S_OK;
}

// Agrees on buffers with the receiver, taking its wishes as lower limits only. A wish for 2
// buffers of 100000 bytes with alignment 0 becomes 4 buffers of 100000 with alignment 1. A
// receiver that states nothing leaves the zeros and gets 4 buffers of 65536.
HRESULT BasePin::DecideAllocator() {
  ALLOCATOR_PROPERTIES want{};
  peerInput_->GetAllocatorRequirements(&want);
  ALLOCATOR_PROPERTIES props{};
  props.cBuffers = std::max<LONG>(want.cBuffers, 4);
  props.cbBuffer = std::max<LONG>(want.cbBuffer, 64 * 1024);
  props.cbAlign = std::max<LONG>(want.cbAlign, 1);
  props.cbPrefix = want.cbPrefix;
  ALLOCATOR_PROPERTIES got{};

  ComPtr<IMemAllocator> a;
  // The receiver's own allocator is preferred, but it must take the sizes and be confirmed to the
  // receiver. If any step fails, the system's memory allocator is used instead.
  if (SUCCEEDED(peerInput_->GetAllocator(a.Put())) && a && SUCCEEDED(a->SetProperties(&props, &got)) &&
      SUCCEEDED(peerInput_->NotifyAllocator(a.Get(), FALSE))) {
    allocator_ = a.Detach();
    return S_OK;
  }
  HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                a.PutVoid());
  if (FAILED(hr)) return hr;
  hr = a->SetProperties(&props, &got);
  if (SUCCEEDED(hr)) hr = peerInput_->NotifyAllocator(a.Get(), FALSE);
  if (FAILED(hr)) return hr;
  // Detach moves the reference into allocator_, which ClearConnection releases.
  allocator_ = a.Detach();
  return S_OK;
}

// The input pin's half of a connection, called from the other pin's attempt. A refusal leaves this
// pin unconnected, so the caller can go on with its next type.
HRESULT BasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) {
  if (!connector || !pmt) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(filter_->Lock());
  if (dir_ != PINDIR_INPUT) return E_UNEXPECTED;
  if (peer_) return VFW_E_ALREADY_CONNECTED;
  if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (filter_->CheckMediaType(this, *pmt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  peer_ = connector;
  peer_->AddRef();
  type_ = MediaType(*pmt);
  HRESULT hr = filter_->CompleteConnect(this, connector);
  if (FAILED(hr)) {
    ClearConnection();
    return hr;
  }
  return S_OK;
}

// The hook runs first, while the peer and type can still be seen. The null checks let this serve a
// half-made connection as well as a complete one.
void BasePin::ClearConnection() {
  if (peer_) filter_->BreakConnect(this);
  if (allocator_) allocator_->Release();
  if (peerInput_) peerInput_->Release();
  if (peer_) peer_->Release();
  allocator_ = nullptr;
  peerInput_ = nullptr;
  peer_ = nullptr;
  type_.Clear();
}

HRESULT BasePin::Disconnect() {
  std::lock_guard<std::recursive_mutex> hold(filter_->Lock());
  if (!peer_) return S_FALSE;
  // Deliver uses the peer and the allocator without a lock, so they may only go away while the
  // filter is stopped.
  if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  ClearConnection();
  return S_OK;
}

// No lock here: streaming asks while the graph may hold the filter lock
// to stop it, and a connection cannot change before it has stopped.
HRESULT BasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = peer_;
  if (!peer_) return VFW_E_NOT_CONNECTED;
  peer_->AddRef();
  return S_OK;
}

HRESULT BasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  // Cleared before the check, so a failed call leaves an empty type instead of stray pointers.
  std::memset(pmt, 0, sizeof *pmt);
  if (!peer_) return VFW_E_NOT_CONNECTED;
  return CopyMediaType(pmt, &type_.Get());
}

HRESULT BasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  // The caller receives a counted reference to the filter and has to release it.
  info->pFilter = filter_;
  filter_->AddRef();
  info->dir = dir_;
  CopyName(info->achName, MAX_PIN_NAME, name_);
  return S_OK;
}

HRESULT BasePin::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = dir_;
  return S_OK;
}

HRESULT BasePin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  *id = TaskCopy(name_);
  return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT BasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  return filter_->CheckMediaType(this, *pmt) == S_OK ? S_OK : S_FALSE;
}

HRESULT BasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = new (std::nothrow) TypeEnumerator(this, filter_, 0);
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

HRESULT BasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT BasePin::EndOfStream() {
  if (dir_ != PINDIR_INPUT) return E_UNEXPECTED;
  // Waits for a sample still being processed, so the end of the stream cannot overtake the data
  // before it.
  std::lock_guard<std::mutex> hold(filter_->StreamLock());
  if (filter_->State() == State_Stopped) return VFW_E_WRONG_STATE;
  if (flushing_) return S_FALSE;
  // After a failure the stream is not finished as if it were whole.
  if (filter_->StreamHasFailed()) return S_FALSE;
  HRESULT hr = filter_->ReceiveEndOfStream(this);
  if (FAILED(hr)) filter_->StreamFailed(hr);
  return hr;
}

// Takes no stream lock, because a Receive call may be holding it while it waits further down.
// Setting the flag turns new samples away, and passing the flush on lets the filters below let go.
HRESULT BasePin::BeginFlush() {
  if (dir_ != PINDIR_INPUT) return E_UNEXPECTED;
  flushing_ = true;
  for (const auto& p : filter_->Pins())
    if (p->Direction() == PINDIR_OUTPUT && p->Peer()) p->Peer()->BeginFlush();
  return S_OK;
}

HRESULT BasePin::EndFlush() {
  if (dir_ != PINDIR_INPUT) return E_UNEXPECTED;
  {
    // Waiting for the stream lock lets a Receive in progress finish before new data is admitted.
    // The block ends before the downstream calls, so the lock is not held across them.
    std::lock_guard<std::mutex> hold(filter_->StreamLock());
    flushing_ = false;
  }
  for (const auto& p : filter_->Pins())
    if (p->Direction() == PINDIR_OUTPUT && p->Peer()) p->Peer()->EndFlush();
  return S_OK;
}

HRESULT BasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (dir_ != PINDIR_INPUT) return S_OK;
  for (const auto& p : filter_->Pins())
    if (p->Direction() == PINDIR_OUTPUT && p->Peer()) p->Peer()->NewSegment(start, stop, rate);
  return S_OK;
}

HRESULT BasePin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  *allocator = nullptr;
  return VFW_E_NO_ALLOCATOR;  // the upstream pin brings its own
}

// The allocator is not kept: each sample brings its own buffer to Receive, so this pin has no use
// for it.
HRESULT BasePin::NotifyAllocator(IMemAllocator* allocator, BOOL) { return allocator ? S_OK : E_POINTER; }

HRESULT BasePin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

HRESULT BasePin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  if (dir_ != PINDIR_INPUT) return E_UNEXPECTED;
  // Held through ReceiveData and whatever that delivers downstream, so samples are handled one at
  // a time and Stop can wait for the current one.
  std::lock_guard<std::mutex> hold(filter_->StreamLock());
  if (filter_->State() == State_Stopped) return VFW_E_WRONG_STATE;
  if (flushing_) return S_FALSE;
  if (filter_->StreamHasFailed()) return E_FAIL;
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const LONG length = sample->GetActualDataLength();
  // An empty sample may have no buffer; a null pointer is an error only when there is data to
  // read.
  if (length < 0 || (length > 0 && !data)) return E_POINTER;
  hr = filter_->ReceiveData(this, data, length);
  // Marks the whole filter as failed, so later samples get E_FAIL and the end of the stream is
  // turned away with S_FALSE.
  if (FAILED(hr)) filter_->StreamFailed(hr);
  return hr;
}

HRESULT BasePin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (!samples || !processed) return E_POINTER;
  *processed = 0;
  HRESULT hr = S_OK;
  while (*processed < count) {
    hr = Receive(samples[*processed]);
    // S_FALSE also ends the batch, and processed counts the samples taken before it. If the second
    // of three is refused, processed is 1.
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

HRESULT BasePin::ReceiveCanBlock() { return S_OK; }

// Splits the data over as many samples as it needs: 150000 bytes with 65536-byte buffers go out as
// 65536, 65536 and 18928. Zero length sends nothing and succeeds.
HRESULT BasePin::Deliver(const BYTE* data, std::size_t length) {
  if (dir_ != PINDIR_OUTPUT) return E_UNEXPECTED;
  if (!peerInput_ || !allocator_) return VFW_E_NOT_CONNECTED;
  while (length > 0) {
    ComPtr<IMediaSample> sample;
    // Waits here when all buffers are in use. Decommitting the allocator in Deactivate makes the
    // wait fail, and that is how Stop gets a blocked delivery to end.
    HRESULT hr = allocator_->GetBuffer(sample.Put(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* buffer = nullptr;
    hr = sample->GetPointer(&buffer);
    if (FAILED(hr)) return hr;
    const LONG size = sample->GetSize();
    if (size <= 0 || !buffer) return E_UNEXPECTED;
    const std::size_t n = std::min(length, static_cast<std::size_t>(size));
    std::memcpy(buffer, data, n);
    sample->SetActualDataLength(static_cast<LONG>(n));
    // The sample times are byte positions in the stream, not clock times; the second 65536-byte
    // sample runs from 65536 to 131072.
    REFERENCE_TIME start = position_, stop = position_ + static_cast<LONGLONG>(n);
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    hr = peerInput_->Receive(sample.Get());
    // S_FALSE means the receiver wants no more data. It becomes an error so that callers testing
    // with FAILED stop as well.
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_WRONG_STATE;
    position_ = stop;
    data += n;
    length -= n;
  }
  return S_OK;
}

HRESULT BasePin::DeliverEndOfStream() {
  if (!peer_) return VFW_E_NOT_CONNECTED;
  return peer_->EndOfStream();
}

// Each start from the stopped state counts bytes from zero again. Only output pins hold an
// allocator, so only they commit one.
HRESULT BasePin::Activate() {
  position_ = 0;
  flushing_ = false;
  if (dir_ == PINDIR_OUTPUT && allocator_) return allocator_->Commit();
  return S_OK;
}

void BasePin::Deactivate() {
  if (dir_ == PINDIR_OUTPUT && allocator_) allocator_->Decommit();
}

// ---- filter ----

BaseFilter::BaseFilter(const CLSID& clsid) : clsid_(clsid) {}

BaseFilter::~BaseFilter() {
  // Cleared here and not left to member destruction, because a pin still connected calls back into
  // this filter while it goes.
  pins_.clear();
  if (clock_) clock_->Release();
}

HRESULT BaseFilter::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // These interfaces derive from one another in a single line, so one pointer serves them all.
  if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
    return HandOut<IBaseFilter>(this, ppv);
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
  // Taken only after the pins are deactivated: a Receive call can hold this lock while it waits
  // for a buffer, and waiting for it first would hang. The state then changes under both locks, so
  // arriving samples see it before or after, not midway.
  std::lock_guard<std::mutex> streaming(stream_);
  state_ = State_Stopped;
  OnStop();
  return S_OK;
}

// Prepares the pins and the filter only when coming from stopped; from running it just changes the
// state. On failure every pin is deactivated and OnStop is called even if OnPause did not run, so
// an OnStop override must cope with nothing having been opened.
HRESULT BaseFilter::Pause() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (state_ == State_Stopped) {
    std::lock_guard<std::mutex> streaming(stream_);
    streamFailed_ = false;
    HRESULT hr = S_OK;
    for (const auto& p : pins_) {
      hr = p->Activate();
      if (FAILED(hr)) break;
    }
    if (SUCCEEDED(hr)) hr = OnPause();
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
    // Pause takes the filter lock again, which works only because that lock is recursive. If it
    // fails, the filter stays stopped.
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

HRESULT BaseFilter::SetSyncSource(IReferenceClock* clock) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The new clock is referenced before the old one is released, so setting the same clock again
  // cannot destroy it in between.
  if (clock) clock->AddRef();
  if (clock_) clock_->Release();
  clock_ = clock;
  return S_OK;
}

HRESULT BaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  *clock = clock_;
  if (clock_) clock_->AddRef();
  return S_OK;
}

HRESULT BaseFilter::EnumPins(IEnumPins** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = new (std::nothrow) PinEnumerator(this, 0);
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

HRESULT BaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  *pin = nullptr;
  for (const auto& p : pins_) {
    if (p->Name() == id) {
      *pin = p.get();
      (*pin)->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT BaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  CopyName(info->achName, MAX_FILTER_NAME, name_);
  info->pGraph = graph_;
  // The caller has to release the graph pointer it gets here.
  if (graph_) graph_->AddRef();
  return S_OK;
}

HRESULT BaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Kept without a reference, because the graph already holds its filters and a counted pointer
  // back would keep both alive. A null graph on removal clears it.
  graph_ = graph;
  name_ = name ? WString(name) : WString();
  return S_OK;
}

HRESULT BaseFilter::QueryVendorInfo(LPWSTR* info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

// Defaults for filters that do not need a hook. Proposing nothing ends a type enumeration at once,
// while data is refused, so a filter with an input must override ReceiveData.
HRESULT BaseFilter::ProposeMediaType(BasePin*, int, MediaType*) { return S_FALSE; }
HRESULT BaseFilter::CompleteConnect(BasePin*, IPin*) { return S_OK; }
void BaseFilter::BreakConnect(BasePin*) {}
HRESULT BaseFilter::PinQueryInterface(BasePin*, REFIID, void**) { return E_NOINTERFACE; }
HRESULT BaseFilter::ReceiveData(BasePin*, const BYTE*, LONG) { return E_UNEXPECTED; }
HRESULT BaseFilter::ReceiveEndOfStream(BasePin*) { return S_OK; }
HRESULT BaseFilter::QueryOwnInterface(REFIID, void**) { return E_NOINTERFACE; }
HRESULT BaseFilter::OnPause() { return S_OK; }
void BaseFilter::OnStop() {}

// Reports only the first error of a stream; the flag stays set until the next Pause from stopped.
void BaseFilter::StreamFailed(HRESULT hr) {
  if (streamFailed_) return;
  streamFailed_ = true;
  NotifyEvent(EC_ERRORABORT, hr, 0);
}

// The filter owns the pin. The returned pointer stays good as more pins are added, because the
// vector moves only the owning pointers.
BasePin* BaseFilter::AddPin(PIN_DIRECTION dir, WString name) {
  pins_.push_back(std::make_unique<BasePin>(this, dir, std::move(name)));
  return pins_.back().get();
}

HRESULT BaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  // Reads the graph without the filter lock. Receive gets here holding the stream lock, and Stop
  // may hold the filter lock while waiting for that one, so taking it would deadlock.
  IFilterGraph* graph = graph_;
  if (!graph) return E_UNEXPECTED;
  ComPtr<IMediaEventSink> sink;
  if (FAILED(graph->QueryInterface(IID_IMediaEventSink, sink.PutVoid()))) return E_NOINTERFACE;
  return sink->Notify(code, param1, param2);
}

}  // namespace mg
