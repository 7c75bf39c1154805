// The filter graph: holds filters, connects their pins, runs the stream on
// the calling thread and queues the events of the run.
#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "platform/mediagraph/dshow.h"
#include "platform/mediagraph/src/system_filters.h"
#include "platform/text.h"

namespace mg {
namespace {

struct Event {
  LONG code;
  LONG_PTR param1;
  LONG_PTR param2;
};

// These three codes end a run. Notify lets one of them through per run, and PauseAll opens the way
// for the next run.
bool IsTerminal(LONG code) { return code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT; }

// QueryPinInfo returns pFilter with a reference already added. Attach takes that reference over,
// so each caller drops it just by letting the result go. Null means the query failed.
ComPtr<IBaseFilter> OwnerOf(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  return ComPtr<IBaseFilter>::Attach(info.pFilter);
}

// Takes a snapshot of the pins, so callers may disconnect them while looping. Attach adopts the
// reference that Next added to each pin.
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* f) {
  std::vector<ComPtr<IPin>> out;
  ComPtr<IEnumPins> e;
  if (FAILED(f->EnumPins(e.Put()))) return out;
  IPin* p = nullptr;
  while (e->Next(1, &p, nullptr) == S_OK) out.push_back(ComPtr<IPin>::Attach(p));
  return out;
}

PIN_DIRECTION DirectionOf(IPin* p) {
  // Stays at input if the query fails, so such a pin is never taken for an output.
  PIN_DIRECTION d = PINDIR_INPUT;
  p->QueryDirection(&d);
  return d;
}

bool IsConnected(IPin* p) {
  ComPtr<IPin> peer;
  return SUCCEEDED(p->ConnectedTo(peer.Put()));
}

// Zero and negative values return at once. An endless wait passed as -1 therefore does not block
// the one thread that could still change anything.
void SleepMs(LONG ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEventEx,
                          public IMediaEventSink {
 public:
  // Filters are stopped before their pins are separated. Each filter then leaves the graph,
  // because AddFilter gave it a pointer to this object and the filter may outlive the graph.
  ~FilterGraph() {
    Stop();
    for (auto& e : filters_)
      for (auto& p : PinsOf(e.filter.Get())) p->Disconnect();
    for (auto& e : filters_) e.filter->JoinFilterGraph(nullptr, nullptr);
  }
  MG_REFCOUNTED_OBJECT;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Several bases bring their own IUnknown. It is answered through IGraphBuilder each time, so
    // that comparing IUnknown pointers still identifies the object.
    if (riid == IID_IUnknown || riid == IID_IGraphBuilder || riid == IID_IFilterGraph)
      return HandOut<IGraphBuilder>(this, ppv);
    if (riid == IID_IMediaControl) return HandOut<IMediaControl>(this, ppv);
    if (riid == IID_IMediaEventEx) return HandOut<IMediaEventEx>(this, ppv);
    if (riid == IID_IMediaEventSink) return HandOut<IMediaEventSink>(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  // IFilterGraph
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
    if (!filter) return E_POINTER;
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    if (Contains(filter)) return VFW_E_DUPLICATE_NAME;
    std::u16string n = name ? std::u16string(name) : u"Filter";
    HRESULT result = S_OK;
    // Tries numbered names until one is free: with "A" and "A 2" taken, k = 2 fails and k = 3
    // gives "A 3". The result is then a success code other than S_OK, so callers must test with
    // FAILED and not compare with S_OK.
    for (int k = 2; FindByName(n); ++k) {
      n = (name ? std::u16string(name) : u"Filter") + u" " + plat::Utf8ToWide(std::to_string(k));
      result = MakeHr(0x00040239);  // VFW_S_DUPLICATE_NAME
    }
    // Joining comes before storing, so a filter that refuses leaves the list unchanged.
    HRESULT hr = filter->JoinFilterGraph(this, n.c_str());
    if (FAILED(hr)) return hr;
    // This is the graph's own reference. Attach in the next line adopts it without adding another.
    filter->AddRef();
    filters_.push_back({ComPtr<IBaseFilter>::Attach(filter), n});
    return result;
  }

  HRESULT RemoveFilter(IBaseFilter* filter) override {
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    for (auto it = filters_.begin(); it != filters_.end(); ++it) {
      if (it->filter.Get() != filter) continue;
      for (auto& p : PinsOf(filter)) {
        // Disconnect releases one side only, so both ends need the call. The peer has to be
        // fetched first, while the pin still knows it.
        ComPtr<IPin> peer;
        if (SUCCEEDED(p->ConnectedTo(peer.Put()))) peer->Disconnect();
        p->Disconnect();
      }
      filter->JoinFilterGraph(nullptr, nullptr);
      // Drops the graph's reference, which may destroy the filter, and invalidates the iterator.
      // Hence the immediate return.
      filters_.erase(it);
      return S_OK;
    }
    return VFW_E_NOT_FOUND;
  }

  HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override {
    if (!name || !filter) return E_POINTER;
    *filter = FindByName(name);
    if (!*filter) return VFW_E_NOT_FOUND;
    (*filter)->AddRef();
    return S_OK;
  }

  HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* pmt) override {
    HRESULT hr = CheckPins(out, in);
    if (FAILED(hr)) return hr;
    return out->Connect(in, pmt);
  }

  // Separates this one pin. The caller has to disconnect the peer with a call of its own.
  HRESULT Disconnect(IPin* pin) override {
    if (!pin) return E_POINTER;
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    return pin->Disconnect();
  }

  // IGraphBuilder
  HRESULT Connect(IPin* out, IPin* in) override {
    HRESULT hr = CheckPins(out, in);
    if (FAILED(hr)) return hr;
    // No intermediate filters are known to this graph: the direct
    // connection is the only candidate.
    hr = out->Connect(in, nullptr);
    // Folds the reason of a refused connection into one code. ConnectDirect passes the pin's own
    // result on instead.
    return SUCCEEDED(hr) ? hr : VFW_E_CANNOT_CONNECT;
  }

  HRESULT Render(IPin* out) override {
    if (!out) return E_POINTER;
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    if (DirectionOf(out) != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    if (IsConnected(out)) return VFW_E_ALREADY_CONNECTED;
    auto owner = OwnerOf(out);
    if (!owner || !Contains(owner.Get())) return VFW_E_NOT_IN_GRAPH;
    for (auto& e : filters_) {
      if (e.filter.Get() == owner.Get()) continue;
      for (auto& p : PinsOf(e.filter.Get())) {
        if (DirectionOf(p.Get()) != PINDIR_INPUT || IsConnected(p.Get())) continue;
        // The first free input that accepts wins. Filters are tried in the order they were added,
        // so that order decides where the stream goes.
        if (SUCCEEDED(out->Connect(p.Get(), nullptr))) return S_OK;
      }
    }
    return VFW_E_CANNOT_RENDER;
  }

  HRESULT AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** filter) override {
    if (!fileName || !filter) return E_POINTER;
    *filter = nullptr;
    ComPtr<IBaseFilter> source;
    HRESULT hr = CreateFileSource(plat::PathFromWide(fileName), source.Put());
    if (FAILED(hr)) return hr;
    // The file name serves as the filter name if none is given. If adding fails, the local pointer
    // releases the new source.
    hr = AddFilter(source.Get(), filterName ? filterName : fileName);
    if (FAILED(hr)) return hr;
    *filter = source.Detach();
    return S_OK;
  }

  // IMediaControl
  HRESULT Run() override {
    if (state_ == State_Running) return S_OK;
    if (state_ == State_Stopped) {
      HRESULT hr = PauseAll();
      if (FAILED(hr)) return hr;
    }
    for (auto* f : DownstreamFirst()) f->Run(0);
    // Set before streaming, so that calls made by filters during the run see a running graph and
    // cannot change its filters or connections.
    state_ = State_Running;
    Stream();
    return S_OK;
  }

  HRESULT Pause() override {
    if (state_ == State_Paused) return S_OK;
    // Pausing a running graph keeps its events and counters. Only the way from stopped, through
    // PauseAll, resets them.
    if (state_ == State_Running) {
      for (auto* f : DownstreamFirst()) f->Pause();
      state_ = State_Paused;
      return S_OK;
    }
    return PauseAll();
  }

  // Leaves the queued events and terminal_ alone, so the outcome of a run can still be read after
  // stopping.
  HRESULT Stop() override {
    for (auto& e : filters_) e.filter->Stop();
    state_ = State_Stopped;
    return S_OK;
  }

  HRESULT GetState(LONG, LONG* state) override {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
  }

  // IMediaEventEx
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) override {
    if (!code || !param1 || !param2) return E_POINTER;
    if (events_.empty()) {
      // Nothing streams while the caller waits: a wait can only time out.
      SleepMs(msTimeout);
      *code = 0;
      *param1 = *param2 = 0;
      return E_ABORT;
    }
    *code = events_.front().code;
    *param1 = events_.front().param1;
    *param2 = events_.front().param2;
    events_.pop_front();
    return S_OK;
  }

  HRESULT WaitForCompletion(LONG msTimeout, LONG* code) override {
    if (!code) return E_POINTER;
    *code = 0;
    // Relies on terminal_ and not on the queue, so the answer stays available after GetEvent has
    // removed the final event.
    if (terminal_ != 0) {
      *code = terminal_;
      return S_OK;
    }
    SleepMs(msTimeout);
    return E_ABORT;
  }

  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

  // IMediaEventSink
  HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
    // With two renderers the first completion counts to 1 and is swallowed, and the second reaches
    // 2 and is queued. With no counted renderer the first one passes.
    if (code == EC_COMPLETE) {
      // One completion for the graph once every renderer has finished.
      if (++completed_ < renderers_ || terminal_ != 0) return S_OK;
    } else if (IsTerminal(code) && terminal_ != 0) {
      return S_OK;
    }
    if (IsTerminal(code)) terminal_ = code;
    events_.push_back({code, param1, param2});
    return S_OK;
  }

 private:
  struct Entry {
    ComPtr<IBaseFilter> filter;
    std::u16string name;
  };

  bool Contains(IBaseFilter* f) const {
    return std::any_of(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.filter.Get() == f; });
  }

  // The returned pointer is borrowed from filters_. Whoever hands it out has to add a reference,
  // as FindFilterByName does.
  IBaseFilter* FindByName(std::u16string_view name) const {
    for (const auto& e : filters_)
      if (e.name == name) return e.filter.Get();
    return nullptr;
  }

  HRESULT CheckPins(IPin* out, IPin* in) {
    if (!out || !in) return E_POINTER;
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    if (DirectionOf(out) != PINDIR_OUTPUT || DirectionOf(in) != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    if (IsConnected(out) || IsConnected(in)) return VFW_E_ALREADY_CONNECTED;
    auto a = OwnerOf(out), b = OwnerOf(in);
    if (!a || !b || !Contains(a.Get()) || !Contains(b.Get())) return VFW_E_NOT_IN_GRAPH;
    return S_OK;
  }

  // Filters ordered so that each comes after every filter it feeds.
  std::vector<IBaseFilter*> DownstreamFirst() const {
    std::vector<IBaseFilter*> order, left;
    for (const auto& e : filters_) left.push_back(e.filter.Get());
    while (!left.empty()) {
      // A filter is ready once none of its outputs leads to a filter still in left. For source,
      // parser and renderer in a chain, the renderer is picked first, then the parser, then the
      // source.
      auto ready = std::find_if(left.begin(), left.end(), [&](IBaseFilter* f) {
        for (auto& p : PinsOf(f)) {
          ComPtr<IPin> peer;
          if (DirectionOf(p.Get()) != PINDIR_OUTPUT || FAILED(p->ConnectedTo(peer.Put()))) continue;
          auto down = OwnerOf(peer.Get());
          if (down && std::find(left.begin(), left.end(), down.Get()) != left.end()) return false;
        }
        return true;
      });
      if (ready == left.end()) ready = left.begin();  // a loop: take them as they come
      order.push_back(*ready);
      left.erase(ready);
    }
    return order;
  }

  HRESULT PauseAll() {
    // The record of the last run is cleared before any filter pauses, so that events sent while
    // pausing belong to the new run.
    events_.clear();
    terminal_ = 0;
    completed_ = 0;
    renderers_ = 0;
    for (const auto& e : filters_) {
      bool output = false, connectedInput = false;
      for (auto& p : PinsOf(e.filter.Get())) {
        if (DirectionOf(p.Get()) == PINDIR_OUTPUT)
          output = true;
        else if (IsConnected(p.Get()))
          connectedInput = true;
      }
      // A renderer here has no output pin and at least one connected input. An unconnected one
      // would receive no end of stream, and counting it would hold back the completion.
      if (!output && connectedInput) ++renderers_;
    }
    for (auto* f : DownstreamFirst()) {
      HRESULT hr = f->Pause();
      if (FAILED(hr)) {
        // Some filters may already be paused, so all of them are stopped again before the error is
        // returned.
        Stop();
        return hr;
      }
    }
    state_ = State_Paused;
    return S_OK;
  }

  // Streams on this thread: every pumping filter delivers its whole
  // stream; a failure aborts the run with its result as the event.
  void Stream() {
    for (const auto& e : filters_) {
      ComPtr<IMediaPump> pump;
      if (FAILED(e.filter->QueryInterface(IID_IMediaPump, pump.PutVoid()))) continue;
      HRESULT hr = pump->Pump();
      if (FAILED(hr)) {
        Notify(EC_ERRORABORT, hr, 0);
        break;
      }
    }
    // Covers runs in which too few renderers reported, or there are none. The event is queued
    // directly because Notify might swallow it: with three renderers and one report, its count
    // would only reach 2.
    if (terminal_ == 0) {
      terminal_ = EC_COMPLETE;
      events_.push_back({EC_COMPLETE, S_OK, 0});
    }
  }

  // The order of adding matters: Render tries inputs and Stream pumps filters in this order.
  std::vector<Entry> filters_;
  FILTER_STATE state_ = State_Stopped;
  std::deque<Event> events_;
  // The code that ended the run, or 0 while none has. It is separate from events_, which callers
  // drain.
  LONG terminal_ = 0;
  int renderers_ = 0;
  int completed_ = 0;
};

}  // namespace

HRESULT CreateFilterGraph(REFIID riid, void** ppv) { return QueryAndRelease(new FilterGraph, riid, ppv); }

}  // namespace mg
