// The WAV Dest module on its own inside the platform's filter graph: a
// test source pushes PCM through it into a test sink with positioned
// writes. Loaded from the built module through its class factory, so no
// registration is involved.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/mediagraph/dshow.h"
#include "test_filters.h"

namespace wavshift_test {
namespace {

using mg::ComPtr;

// The canonical 44-byte header, the data and its pad byte, written here
// independently of the filter.
std::vector<std::uint8_t> CanonicalWav(int channels, int rate, int bits, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> w;
  auto put = [&w](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) w.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto tag = [&w](const char* s) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<std::uint8_t>(s[i]));
  };
  const std::uint32_t align = static_cast<std::uint32_t>(channels * bits / 8);
  const std::uint32_t padded = static_cast<std::uint32_t>(data.size() + (data.size() & 1));
  tag("RIFF");
  put(36 + padded, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(static_cast<std::uint32_t>(channels), 2);
  put(static_cast<std::uint32_t>(rate), 4);
  put(static_cast<std::uint32_t>(rate) * align, 4);
  put(align, 2);
  put(static_cast<std::uint32_t>(bits), 2);
  tag("data");
  put(static_cast<std::uint32_t>(data.size()), 4);
  w.insert(w.end(), data.begin(), data.end());
  if (data.size() & 1) w.push_back(0);
  return w;
}

std::vector<std::uint8_t> Samples(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return v;
}

class WavDestGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    const std::string lib = TD_LIB_DIR "/wavdest.ax";
    module_ = LoadLibraryW(std::wstring(lib.begin(), lib.end()).c_str());
    ASSERT_NE(module_, nullptr);
    auto get = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    ASSERT_NE(get, nullptr);
    ASSERT_EQ(get(mg::CLSID_WavDest, IID_IClassFactory, factory_.PutVoid()), S_OK);
  }
  void TearDown() override {
    factory_.Reset();
    CoUninitialize();
    // The module stays loaded: the graph's threads may still hold code of it.
  }

  // Runs source -> WAV Dest -> sink to its end; the event that ended it.
  LONG RunGraph(PcmSource* source, StreamSink* sink, LONG_PTR* param = nullptr) {
    ComPtr<IBaseFilter> dest;
    EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IBaseFilter, dest.PutVoid()), S_OK);
    ComPtr<IGraphBuilder> graph;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.PutVoid()),
              S_OK);
    if (!dest || !graph) return -1;
    EXPECT_EQ(graph->AddFilter(source, L"PCM Source"), S_OK);
    EXPECT_EQ(graph->AddFilter(dest.Get(), L"WAV Dest"), S_OK);
    EXPECT_EQ(graph->AddFilter(sink, L"Stream Sink"), S_OK);
    EXPECT_EQ(Connect(graph.Get(), source, dest.Get()), S_OK);
    EXPECT_EQ(Connect(graph.Get(), dest.Get(), sink), S_OK);

    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
    EXPECT_EQ(graph->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
    EXPECT_EQ(graph->QueryInterface(IID_IMediaEventEx, events.PutVoid()), S_OK);
    EXPECT_TRUE(SUCCEEDED(control->Run()));
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // The first event that ends the stream, with its parameter.
    for (int i = 0; i < 1000 && code != EC_COMPLETE && code != EC_ERRORABORT; ++i) {
      if (events->GetEvent(&code, &p1, &p2, 10) == S_OK) {
        if (param) *param = p1;
        events->FreeEventParams(code, p1, p2);
      }
    }
    EXPECT_TRUE(SUCCEEDED(control->Stop()));
    graph->RemoveFilter(source);
    graph->RemoveFilter(sink);
    return code;
  }

  static HRESULT Connect(IGraphBuilder* graph, IBaseFilter* up, IBaseFilter* down) {
    ComPtr<IPin> out, in;
    HRESULT hr = up->FindPin(L"Out", out.Put());
    if (SUCCEEDED(hr)) hr = down->FindPin(L"In", in.Put());
    if (SUCCEEDED(hr)) hr = graph->Connect(out.Get(), in.Get());
    return hr;
  }

  HMODULE module_ = nullptr;
  ComPtr<IClassFactory> factory_;
};

struct Format {
  int channels, rate, bits;
  std::size_t bytes;  // sound data
  std::size_t chunk;  // bytes per source sample
};

TEST_F(WavDestGraphTest, PcmBecomesTheCanonicalWav) {
  const Format formats[] = {
      {1, 8000, 8, 8001, 1000},      // odd size: a pad byte follows the data
      {2, 11025, 8, 22050, 4410},
      {1, 22050, 16, 44100, 882},
      {2, 44100, 16, 176400, 100000},  // samples larger than one output buffer
      {2, 48000, 16, 4, 4},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(testing::Message() << f.channels << " ch " << f.rate << " Hz " << f.bits << " bit");
    const auto data = Samples(f.bytes, static_cast<std::uint32_t>(f.rate));
    const mg::MediaType type = mg::PcmMediaType(static_cast<WORD>(f.channels), static_cast<DWORD>(f.rate),
                                                static_cast<WORD>(f.bits));
    auto* source = new PcmSource(type, data, f.chunk);
    auto* sink = new StreamSink;
    EXPECT_EQ(RunGraph(source, sink), EC_COMPLETE);
    EXPECT_TRUE(sink->Ended());
    EXPECT_EQ(sink->HeaderRewrites(), 1);
    EXPECT_TRUE(sink->Bytes() == CanonicalWav(f.channels, f.rate, f.bits, data));
    source->Release();
    sink->Release();
  }
}

TEST_F(WavDestGraphTest, EmptyStreamIsAWavWithoutData) {
  auto* source = new PcmSource(mg::PcmMediaType(1, 16000, 16), {}, 512);
  auto* sink = new StreamSink;
  EXPECT_EQ(RunGraph(source, sink), EC_COMPLETE);
  EXPECT_TRUE(sink->Bytes() == CanonicalWav(1, 16000, 16, {}));
  source->Release();
  sink->Release();
}

// The sink's disk fills up in the middle: the error reaches the graph with
// its HRESULT, the stream is not ended and no header claims a whole file.
TEST_F(WavDestGraphTest, StreamEndingInAnErrorLeavesNoFinishedFile) {
  auto* source = new PcmSource(mg::PcmMediaType(2, 44100, 16), Samples(200000, 7), 4096);
  auto* sink = new StreamSink;
  sink->FailBeyond(50000);
  LONG_PTR param = 0;
  EXPECT_EQ(RunGraph(source, sink, &param), EC_ERRORABORT);
  EXPECT_EQ(static_cast<HRESULT>(param), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_EQ(source->LastDelivery(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_FALSE(sink->Ended());
  EXPECT_EQ(sink->HeaderRewrites(), 0);
  source->Release();
  sink->Release();
}

// Only PCM audio is taken in.
TEST_F(WavDestGraphTest, RefusesAudioThatIsNotPcm) {
  mg::MediaType type = mg::PcmMediaType(1, 8000, 8);
  reinterpret_cast<WAVEFORMATEX*>(type.Get().pbFormat)->wFormatTag = WAVE_FORMAT_ALAW;
  ComPtr<IBaseFilter> dest;
  ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IBaseFilter, dest.PutVoid()), S_OK);
  ComPtr<IPin> in;
  ASSERT_EQ(dest->FindPin(L"In", in.Put()), S_OK);
  EXPECT_EQ(in->QueryAccept(&type.Get()), S_FALSE);
  EXPECT_EQ(in->QueryAccept(&mg::PcmMediaType(1, 8000, 8).Get()), S_OK);
}

}  // namespace
}  // namespace wavshift_test
