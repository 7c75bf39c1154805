// Building blocks for filters, one set for both sides: a filter that owns
// its pins and answers the pins' questions (media types, connection, data)
// through hooks. On Windows the pins sit behind the platform's own pin,
// filter and sample interfaces: output pins deliver through an allocator
// that they agree on with the downstream pin, and sample times carry byte
// positions, as stream sinks expect. On Linux they speak the layer's own
// streaming interfaces (see dshow.h).
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/mediagraph/dshow.h"

namespace mg {

class BaseFilter;

// A name into the fixed array of an info record, cut to fit.
template <std::size_t N>
void CopyName(WCHAR (&dst)[N], const WString& s) {
  const std::size_t n = std::min(s.size(), N - 1);
  std::memcpy(dst, s.data(), n * sizeof(WCHAR));
  dst[n] = 0;
}

// A pin of a BaseFilter; its lifetime is its filter's. Input pins take
// data through IMemInputPin.
class BasePin final : public IPin, public IMemInputPin {
 public:
  BasePin(BaseFilter* filter, PIN_DIRECTION dir, WString name);
  ~BasePin();
  BasePin(const BasePin&) = delete;
  BasePin& operator=(const BasePin&) = delete;

  HRESULT MG_COMCALL QueryInterface(REFIID riid, void** ppv) override;
  ULONG MG_COMCALL AddRef() override;
  ULONG MG_COMCALL Release() override;

  HRESULT MG_COMCALL Connect(IPin* receivePin, const AM_MEDIA_TYPE* pmt) override;
  HRESULT MG_COMCALL ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) override;
  HRESULT MG_COMCALL Disconnect() override;
  HRESULT MG_COMCALL ConnectedTo(IPin** pin) override;
  HRESULT MG_COMCALL ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  HRESULT MG_COMCALL QueryPinInfo(PIN_INFO* info) override;
  HRESULT MG_COMCALL QueryDirection(PIN_DIRECTION* dir) override;
  HRESULT MG_COMCALL QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  HRESULT MG_COMCALL EndOfStream() override;

#if defined(_WIN32)
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;
#else
  HRESULT GetMediaType(int index, AM_MEDIA_TYPE* pmt) override;
  HRESULT Receive(const BYTE* data, LONG length) override;
#endif

  bool IsConnected() const { return static_cast<bool>(peer_); }
  IPin* Peer() const { return peer_.Get(); }
  PIN_DIRECTION Direction() const { return dir_; }
  const MediaType& Type() const { return type_; }
  const WString& Name() const { return name_; }

  // On an output pin: data and the end of the stream to the peer.
  HRESULT Deliver(const BYTE* data, std::size_t length);
  HRESULT DeliverEndOfStream();

  // Streaming starts and ends (the filter calls these).
  HRESULT Activate();
  void Deactivate();

 private:
  HRESULT TryConnect(IPin* receivePin, const AM_MEDIA_TYPE& mt);
  // The media types that this pin and a receiving pin propose, in order.
  std::vector<MediaType> OwnMediaTypes();
  static std::vector<MediaType> PeerMediaTypes(IPin* receivePin);
  // The peer's data side (and on Windows the allocator) of a new
  // connection from this output pin.
  HRESULT ConnectTransport();
  void ClearConnection();
  // Whether data may pass now (with the stream lock held): S_OK, or the
  // result for a stopped filter, a flush, or a failed stream.
  HRESULT StreamGate(HRESULT afterFailure) const;
  // Hands received bytes to the filter (with the stream lock held).
  HRESULT TakeData(const BYTE* data, LONG length);

  BaseFilter* filter_;
  PIN_DIRECTION dir_;
  WString name_;
  ComPtr<IPin> peer_;                // while connected
  ComPtr<IMemInputPin> peerInput_;   // while connected (output pins)
#if defined(_WIN32)
  ComPtr<IMemAllocator> allocator_;  // while connected (output pins)
  LONGLONG position_ = 0;            // bytes delivered since streaming started
#endif
  MediaType type_;
  bool flushing_ = false;  // between BeginFlush and EndFlush (Windows only)
};

class BaseFilter : public IBaseFilter {
 public:
  explicit BaseFilter(const CLSID& clsid);
  virtual ~BaseFilter();
  BaseFilter(const BaseFilter&) = delete;
  BaseFilter& operator=(const BaseFilter&) = delete;

  HRESULT MG_COMCALL QueryInterface(REFIID riid, void** ppv) override;
  MG_REFCOUNTED_OBJECT;

  HRESULT MG_COMCALL GetClassID(CLSID* clsid) override;
  HRESULT MG_COMCALL Stop() override;
  HRESULT MG_COMCALL Pause() override;
  HRESULT MG_COMCALL Run(REFERENCE_TIME start) override;
  HRESULT MG_COMCALL GetState(DWORD msTimeout, FILTER_STATE* state) override;
  HRESULT MG_COMCALL EnumPins(IEnumPins** ppEnum) override;
  // The graph holds the filter, so the filter keeps no reference on it.
  HRESULT MG_COMCALL JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
#if defined(_WIN32)
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;
#endif

  FILTER_STATE State() const { return state_; }
  const std::vector<std::unique_ptr<BasePin>>& Pins() const { return pins_; }
  // Held while the graph changes the filter's state or connections.
  std::recursive_mutex& Lock() { return lock_; }
  // Held while a sample or the end of the stream passes through.
  std::mutex& StreamLock() { return stream_; }

  // Hooks for the pins.
  virtual HRESULT CheckMediaType(BasePin* pin, const AM_MEDIA_TYPE& mt) = 0;
  virtual HRESULT ProposeMediaType(BasePin* pin, int index, MediaType* mt);
  virtual HRESULT CompleteConnect(BasePin* pin, IPin* peer);
  virtual void BreakConnect(BasePin* pin);
  virtual HRESULT PinQueryInterface(BasePin* pin, REFIID riid, void** ppv);
  virtual HRESULT ReceiveData(BasePin* pin, const BYTE* data, LONG length);
  virtual HRESULT ReceiveEndOfStream(BasePin* pin);

  // A failure while streaming: reported once to the graph as an error
  // event; the stream is not ended normally afterwards.
  void StreamFailed(HRESULT hr);
  bool StreamHasFailed() const { return streamFailed_; }

 protected:
  // Interfaces beyond IBaseFilter that the filter answers.
  virtual HRESULT QueryOwnInterface(REFIID riid, void** ppv);
  // Stopped to paused: take the resources that streaming needs.
  virtual HRESULT OnPause();
  // Back to stopped: drop them.
  virtual void OnStop();

  BasePin* AddPin(PIN_DIRECTION dir, WString name);
  HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

 private:
  CLSID clsid_;
  FILTER_STATE state_ = State_Stopped;
  std::vector<std::unique_ptr<BasePin>> pins_;
  IFilterGraph* graph_ = nullptr;
  WString name_;
#if defined(_WIN32)
  ComPtr<IReferenceClock> clock_;
#endif
  bool streamFailed_ = false;
  std::recursive_mutex lock_;
  std::mutex stream_;
};

// Answers IUnknown for a class that adds interfaces to BaseFilter.
#define MG_FORWARD_IUNKNOWN(Base)                                                   \
  HRESULT MG_COMCALL QueryInterface(const ::mg::IID& riid, void** ppv) override {     \
    return Base::QueryInterface(riid, ppv);                                         \
  }                                                                                 \
  ::mg::ULONG MG_COMCALL AddRef() override { return Base::AddRef(); }               \
  ::mg::ULONG MG_COMCALL Release() override { return Base::Release(); }

}  // namespace mg
