// The Windows side of the filter base: media-type enumerators, flushing,
// and samples through an allocator that an output pin agrees on with the
// downstream pin.
#include "platform/mediagraph/filter_base.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mg {
namespace {

// The caller frees the copy with CoTaskMemFree, so it must come from the matching allocator. The
// extra character is the terminator.
WCHAR* TaskCopy(const WString& s) {
  auto* p = static_cast<WCHAR*>(CoTaskMemAlloc((s.size() + 1) * sizeof(WCHAR)));
  if (p) std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
  return p;
}

// Keeps no list: each type is asked from the filter by index when needed, so Reset and Clone only
// deal with a number. Only the pin is referenced; filter_ is a plain pointer.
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
    // Without the count, a caller that asked for several could not tell how many slots were
    // filled. For one, the result says it.
    if (count > 1 && !fetched) return E_INVALIDARG;
    ULONG n = 0;
    while (n < count) {
      MediaType mt;
      if (filter_->ProposeMediaType(pin_, next_, &mt) != S_OK) break;
      // The caller owns each copy and frees it with DeleteMediaType; the local one dies with this
      // pass.
      AM_MEDIA_TYPE* copy = CreateMediaType(&mt.Get());
      if (!copy) break;
      types[n++] = copy;
      ++next_;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // The cap of 1,048,576 keeps a huge count from turning negative as an int. The probe then
    // looks at the last type skipped: from 0, skipping 2 checks index 1, so two types give S_OK
    // and one gives S_FALSE.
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

// Agrees on an allocator with the downstream pin: its own if it offers
// one that takes our properties, else a fresh one.
HRESULT DecideAllocator(IMemInputPin* peerInput, ComPtr<IMemAllocator>* allocator) {
  ALLOCATOR_PROPERTIES want{};
  // The result can be ignored: a pin that states no wishes leaves zeros, and the limits below then
  // give 4 buffers of 64 KiB with alignment 1.
  peerInput->GetAllocatorRequirements(&want);
  ALLOCATOR_PROPERTIES props{};
  props.cBuffers = std::max<LONG>(want.cBuffers, 4);
  props.cbBuffer = std::max<LONG>(want.cbBuffer, 64 * 1024);
  props.cbAlign = std::max<LONG>(want.cbAlign, 1);
  props.cbPrefix = want.cbPrefix;
  ALLOCATOR_PROPERTIES got{};

  ComPtr<IMemAllocator> a;
  // The downstream pin is told last, once the allocator has its properties. If any of these steps
  // fails, the fallback below starts over with a new allocator.
  if (SUCCEEDED(peerInput->GetAllocator(a.Put())) && a && SUCCEEDED(a->SetProperties(&props, &got)) &&
      SUCCEEDED(peerInput->NotifyAllocator(a.Get(), FALSE))) {
    *allocator = std::move(a);
    return S_OK;
  }
  HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                a.PutVoid());
  if (FAILED(hr)) return hr;
  hr = a->SetProperties(&props, &got);
  if (SUCCEEDED(hr)) hr = peerInput->NotifyAllocator(a.Get(), FALSE);
  if (FAILED(hr)) return hr;
  *allocator = std::move(a);
  return S_OK;
}

}  // namespace

// ---- pins ----

std::vector<MediaType> BasePin::PeerMediaTypes(IPin* receivePin) {
  std::vector<MediaType> types;
  ComPtr<IEnumMediaTypes> all;
  if (FAILED(receivePin->EnumMediaTypes(all.Put())) || !all) return types;
  AM_MEDIA_TYPE* mt = nullptr;
  while (all->Next(1, &mt, nullptr) == S_OK) {
    // The list keeps its own copy, so the enumerator's one is freed at once.
    types.emplace_back(*mt);
    DeleteMediaType(mt);
  }
  return types;
}

// Needs peer_ to be set already. A peer without IMemInputPin fails here, as there would be no way
// to hand it samples.
HRESULT BasePin::ConnectTransport() {
  HRESULT hr = peer_->QueryInterface(IID_IMemInputPin, peerInput_.PutVoid());
  if (SUCCEEDED(hr)) hr = DecideAllocator(peerInput_.Get(), &allocator_);
  return hr;
}

HRESULT BasePin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  *id = TaskCopy(name_);
  return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT BasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = new (std::nothrow) TypeEnumerator(this, filter_, 0);
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// By DirectShow's convention this answer means that every input leads to every output, which is
// how flushes and segments are passed on below.
HRESULT BasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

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
    // Waits for a sample that is still inside Receive, so that old data is through before the pin
    // opens again and the flush end goes downstream.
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

// Between two pins of this class, this refusal is what sends DecideAllocator to its fallback of
// creating one.
HRESULT BasePin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  *allocator = nullptr;
  return VFW_E_NO_ALLOCATOR;  // the upstream pin brings its own
}

// The allocator is not kept, since Receive works only on the sample it is given.
HRESULT BasePin::NotifyAllocator(IMemAllocator* allocator, BOOL) { return allocator ? S_OK : E_POINTER; }

HRESULT BasePin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

HRESULT BasePin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  if (dir_ != PINDIR_INPUT) return E_UNEXPECTED;
  // Held over both the gate and the data hook, so samples pass one at a time and EndFlush cannot
  // reopen the pin in between.
  std::lock_guard<std::mutex> hold(filter_->StreamLock());
  HRESULT hr = StreamGate(E_FAIL);
  if (hr != S_OK) return hr;
  BYTE* data = nullptr;
  hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  return TakeData(data, sample->GetActualDataLength());
}

HRESULT BasePin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (!samples || !processed) return E_POINTER;
  *processed = 0;
  HRESULT hr = S_OK;
  // Only samples taken with S_OK are counted, so after an early stop the count is also the index
  // of the refused one.
  while (*processed < count) {
    hr = Receive(samples[*processed]);
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

HRESULT BasePin::ReceiveCanBlock() { return S_OK; }

// Cuts the data to the size of the buffers and stamps each sample with its byte range. With
// 65,536-byte buffers, 150,000 bytes go out as 65,536, 65,536 and 18,928, the last one stamped
// 131,072 to 150,000.
HRESULT BasePin::Deliver(const BYTE* data, std::size_t length) {
  if (dir_ != PINDIR_OUTPUT) return E_UNEXPECTED;
  if (!peerInput_ || !allocator_) return VFW_E_NOT_CONNECTED;
  while (length > 0) {
    ComPtr<IMediaSample> sample;
    // Waits while all buffers are in use and fails once the allocator is decommitted, which is how
    // Deactivate frees a blocked sender.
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
    REFERENCE_TIME start = position_, stop = position_ + static_cast<LONGLONG>(n);
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    hr = peerInput_->Receive(sample.Get());
    // A refusal such as S_FALSE is a success code; turning it into an error stops callers that
    // only test for failure. The position moves on only after the sample was taken.
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_WRONG_STATE;
    position_ = stop;
    data += n;
    length -= n;
  }
  return S_OK;
}

HRESULT BasePin::Activate() {
  position_ = 0;
  flushing_ = false;
  // GetBuffer fails until the allocator is committed, so this must come before the first Deliver.
  if (dir_ == PINDIR_OUTPUT && allocator_) return allocator_->Commit();
  return S_OK;
}

void BasePin::Deactivate() {
  if (dir_ == PINDIR_OUTPUT && allocator_) allocator_->Decommit();
}

// ---- filter ----

HRESULT BaseFilter::SetSyncSource(IReferenceClock* clock) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Counted before the old clock is let go, so setting the same clock again cannot drop its last
  // reference.
  if (clock) clock->AddRef();
  clock_ = ComPtr<IReferenceClock>::Attach(clock);
  return S_OK;
}

HRESULT BaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  *clock = clock_.Get();
  if (clock_) clock_->AddRef();
  return S_OK;
}

HRESULT BaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  *pin = nullptr;
  for (const auto& p : pins_) {
    // Compares the text with the name that QueryId hands out, so an id obtained there leads back
    // to its pin.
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
  CopyName(info->achName, name_);
  info->pGraph = graph_;
  // The caller gets a reference of its own to release, although the filter holds none on the
  // graph.
  if (graph_) graph_->AddRef();
  return S_OK;
}

HRESULT BaseFilter::QueryVendorInfo(LPWSTR* info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

}  // namespace mg
