// Building blocks for filters on the platform's DirectShow: the same hooks
// as the layer's Linux side, behind the real pin, filter and sample
// interfaces. Output pins deliver through an allocator that they agree on
// with the downstream pin; sample times carry byte positions, as stream
// sinks expect.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/mediagraph/win32/dshow.h"

namespace mg {

class BaseFilter;

class BasePin final : public IPin, public IMemInputPin {
 public:
  BasePin(BaseFilter* filter, PIN_DIRECTION dir, WString name);
  ~BasePin();
  BasePin(const BasePin&) = delete;
  BasePin& operator=(const BasePin&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* dir) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

  bool IsConnected() const { return peer_ != nullptr; }
  IPin* Peer() const { return peer_; }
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
  HRESULT DecideAllocator();
  void ClearConnection();

  BaseFilter* filter_;
  PIN_DIRECTION dir_;
  WString name_;
  IPin* peer_ = nullptr;               // referenced while connected
  IMemInputPin* peerInput_ = nullptr;  // referenced while connected (output pins)
  IMemAllocator* allocator_ = nullptr; // referenced while connected (output pins)
  MediaType type_;
  LONGLONG position_ = 0;              // bytes delivered since streaming started
  bool flushing_ = false;
};

class BaseFilter : public IBaseFilter {
 public:
  explicit BaseFilter(const CLSID& clsid);
  virtual ~BaseFilter();
  BaseFilter(const BaseFilter&) = delete;
  BaseFilter& operator=(const BaseFilter&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  MG_REFCOUNTED_OBJECT;

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD msTimeout, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** ppEnum) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  // The graph holds the filter, so the filter keeps no reference on it.
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;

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
  virtual HRESULT QueryOwnInterface(REFIID riid, void** ppv);
  virtual HRESULT OnPause();
  virtual void OnStop();

  BasePin* AddPin(PIN_DIRECTION dir, WString name);
  HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

 private:
  CLSID clsid_;
  FILTER_STATE state_ = State_Stopped;
  std::vector<std::unique_ptr<BasePin>> pins_;
  IFilterGraph* graph_ = nullptr;
  WString name_;
  IReferenceClock* clock_ = nullptr;
  bool streamFailed_ = false;
  std::recursive_mutex lock_;
  std::mutex stream_;
};

#define MG_FORWARD_IUNKNOWN(Base)                                                          \
  HRESULT STDMETHODCALLTYPE QueryInterface(const ::IID& riid, void** ppv) override {       \
    return Base::QueryInterface(riid, ppv);                                                \
  }                                                                                        \
  ::mg::ULONG STDMETHODCALLTYPE AddRef() override { return Base::AddRef(); }               \
  ::mg::ULONG STDMETHODCALLTYPE Release() override { return Base::Release(); }

}  // namespace mg
