// Building blocks for filters: a filter that owns its pins and answers
// the pins' questions (media types, connection, data) through hooks.
#pragma once

#if defined(_WIN32)
// Windows has the real thing; this maps the layer's names onto it.
#include "platform/mediagraph/win32/filter_base.h"
#else

#include <memory>
#include <string>
#include <vector>

#include "platform/mediagraph/dshow.h"

namespace mg {

class BaseFilter;

// A pin of a BaseFilter; its lifetime is its filter's. Input pins take
// data through IMemInputPin.
class BasePin final : public IPin, public IMemInputPin {
 public:
  BasePin(BaseFilter* filter, PIN_DIRECTION dir, std::u16string name);
  ~BasePin();

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* pmt) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* dir) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  HRESULT GetMediaType(int index, AM_MEDIA_TYPE* pmt) override;
  HRESULT EndOfStream() override;
  HRESULT Receive(const BYTE* data, LONG length) override;

  bool IsConnected() const { return peer_ != nullptr; }
  IPin* Peer() const { return peer_; }
  PIN_DIRECTION Direction() const { return dir_; }
  const MediaType& Type() const { return type_; }

  // On an output pin: data and the end of the stream to the peer.
  HRESULT Deliver(const BYTE* data, std::size_t length);
  HRESULT DeliverEndOfStream();

 private:
  HRESULT TryConnect(IPin* receivePin, const AM_MEDIA_TYPE& mt);
  void ClearConnection();

  BaseFilter* filter_;
  PIN_DIRECTION dir_;
  std::u16string name_;
  IPin* peer_ = nullptr;          // referenced while connected
  IMemInputPin* peerInput_ = nullptr;  // the peer's data side (not referenced)
  MediaType type_;
};

class BaseFilter : public IBaseFilter {
 public:
  explicit BaseFilter(const CLSID& clsid);
  virtual ~BaseFilter();
  BaseFilter(const BaseFilter&) = delete;
  BaseFilter& operator=(const BaseFilter&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  MG_REFCOUNTED_OBJECT;

  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(DWORD msTimeout, FILTER_STATE* state) override;
  HRESULT EnumPins(IEnumPins** ppEnum) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;

  FILTER_STATE State() const { return state_; }
  const std::vector<std::unique_ptr<BasePin>>& Pins() const { return pins_; }

  // Hooks for the pins.
  virtual HRESULT CheckMediaType(BasePin* pin, const AM_MEDIA_TYPE& mt) = 0;
  virtual HRESULT ProposeMediaType(BasePin* pin, int index, MediaType* mt);
  virtual HRESULT CompleteConnect(BasePin* pin, IPin* peer);
  virtual void BreakConnect(BasePin* pin);
  virtual HRESULT PinQueryInterface(BasePin* pin, REFIID riid, void** ppv);
  virtual HRESULT ReceiveData(BasePin* pin, const BYTE* data, LONG length);
  virtual HRESULT ReceiveEndOfStream(BasePin* pin);

 protected:
  // Interfaces beyond IBaseFilter that the filter answers.
  virtual HRESULT QueryOwnInterface(REFIID riid, void** ppv);
  // Stopped to paused: take the resources that streaming needs.
  virtual HRESULT OnPause();
  // Back to stopped: drop them.
  virtual void OnStop();

  BasePin* AddPin(PIN_DIRECTION dir, std::u16string name);
  HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

 private:
  CLSID clsid_;
  FILTER_STATE state_ = State_Stopped;
  std::vector<std::unique_ptr<BasePin>> pins_;
  IFilterGraph* graph_ = nullptr;
  std::u16string name_;
};

// Answers IUnknown for a class that adds interfaces to BaseFilter.
#define MG_FORWARD_IUNKNOWN(Base)                                              \
  HRESULT QueryInterface(::mg::REFIID riid, void** ppv) override {             \
    return Base::QueryInterface(riid, ppv);                                    \
  }                                                                            \
  ::mg::ULONG AddRef() override { return Base::AddRef(); }                     \
  ::mg::ULONG Release() override { return Base::Release(); }

}  // namespace mg

#endif  // _WIN32
