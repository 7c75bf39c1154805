#include "wavshift/conversion.h"

#include "platform/mediagraph/sink_target.h"
#include "platform/shell.h"
#include "wavshift/graph_state.h"
#include "wavshift/trace.h"
#include "wavshift/trace_texts.h"

namespace wavshift {

using namespace mg;

namespace {

// Pins and the file sink that RenderConvertStream holds for a while; they
// go in reverse order of declaration: the pins, then the sink.
struct LocalRefs {
  ComPtr<IFileSinkFilter2> pFileSink;
  ComPtr<IPin> pPinOut;
  ComPtr<IPin> pPinIn;
  void ReleasePins() {
    pPinIn.Reset();
    pPinOut.Reset();
  }
};

// Asks the wrapper's output pin for the PCM format of the Ex exports. Any
// failure leaves the wrapper's own format.
void ApplyOutputFormat(IPin* wrapperOut) {
  ComPtr<IAMStreamConfig> config;
  if (FAILED(wrapperOut->QueryInterface(IID_IAMStreamConfig, config.PutVoid()))) return;
  AM_MEDIA_TYPE* pmt = nullptr;
  if (SUCCEEDED(config->GetFormat(&pmt)) && pmt) {
    if (pmt->pbFormat && pmt->cbFormat >= sizeof(WAVEFORMATEX)) {
      auto* wf = reinterpret_cast<WAVEFORMATEX*>(pmt->pbFormat);
      const OutputFormat& f = g_outputFormat;
      wf->nChannels = f.channels;
      wf->nSamplesPerSec = f.samplesPerSec;
      wf->nAvgBytesPerSec = static_cast<DWORD>(f.channels) * f.samplesPerSec * f.bytesPerSample;
      wf->nBlockAlign = static_cast<WORD>(f.bytesPerSample * f.channels);
      wf->wBitsPerSample = static_cast<WORD>(f.bytesPerSample * 8);
      pmt->lSampleSize = wf->nBlockAlign;
      config->SetFormat(pmt);
    }
    DeleteMediaType(pmt);
  }
}

// The result of a graph that ended with an error event; S_OK otherwise.
HRESULT GraphFailure() {
  if (!g_pME) return S_OK;
  HRESULT failure = S_OK;
  LONG code;
  LONG_PTR p1, p2;
  // A timeout of 0 drains the events already queued without waiting. Each one fetched needs its
  // FreeEventParams, whatever its code.
  while (g_pME->GetEvent(&code, &p1, &p2, 0) == S_OK) {
    // The first error wins. Its p1 carries the result: 0x80070070 is returned as it is, while a p1
    // that is no failure code, such as 0, becomes E_FAIL so that the abort still counts.
    if (code == EC_ERRORABORT && SUCCEEDED(failure)) failure = FAILED(static_cast<HRESULT>(p1)) ? static_cast<HRESULT>(p1) : E_FAIL;
    g_pME->FreeEventParams(code, p1, p2);
  }
  return failure;
}

}  // namespace

HRESULT GetPin(IBaseFilter* filter, PIN_DIRECTION direction, int index, IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = nullptr;
  if (!filter) return E_POINTER;
  ComPtr<IEnumPins> pins;
  HRESULT hr = filter->EnumPins(pins.Put());
  if (FAILED(hr)) return hr;
  IPin* next = nullptr;
  while (pins->Next(1, &next, nullptr) == S_OK) {
    ComPtr<IPin> p = ComPtr<IPin>::Attach(next);
    PIN_DIRECTION d;
    if (SUCCEEDED(p->QueryDirection(&d)) && d == direction) {
      if (index == 0) {
        *pin = p.Detach();
        return S_OK;
      }
      --index;
    }
  }
  return E_FAIL;
}

void ReleaseInterfaces() {
  g_pGB.Reset();
  g_pMC.Reset();
  g_pME.Reset();
  g_pSourceFile.Reset();
  g_pWAVDest.Reset();
  g_pFileWriter.Reset();
  g_pWaveParser.Reset();
  g_pACM_Wrapper.Reset();
}

HRESULT GetInterfaces() {
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder,
                                g_pGB.PutVoid());
  if (FAILED(hr) || !g_pGB) return E_NOINTERFACE;
  hr = g_pGB->QueryInterface(IID_IMediaControl, g_pMC.PutVoid());
  if (FAILED(hr)) {
    TraceFailure(trace::kQueryMediaControl, hr);
    ReleaseInterfaces();
    return hr;
  }
  hr = g_pGB->QueryInterface(IID_IMediaEventEx, g_pME.PutVoid());
  if (FAILED(hr)) {
    TraceFailure(trace::kQueryMediaEvent, hr);
    ReleaseInterfaces();
  }
  return hr;
}

HRESULT RenderConvertStream(const WCHAR* sourceFile, const WCHAR* destinationFile) {
  LocalRefs local;
  auto fail = [](const char* text, HRESULT hr) {
    TraceFailure(text, hr);
    return hr;
  };

  // Refused here: Wine's graph reads through a null name.
  HRESULT hr = sourceFile ? g_pGB->AddSourceFilter(sourceFile, MG_TEXT("Sound File Source"), g_pSourceFile.Put())
                          : E_POINTER;
  if (FAILED(hr)) return fail(trace::kAddSource, hr);
  hr = CoCreateInstance(CLSID_WaveParser, nullptr, CLSCTX_INPROC, IID_IBaseFilter,
                        g_pWaveParser.PutVoid());
  if (FAILED(hr)) return fail(trace::kCreateWaveParser, hr);
  hr = CoCreateInstance(CLSID_ACMWrapper, nullptr, CLSCTX_INPROC, IID_IBaseFilter,
                        g_pACM_Wrapper.PutVoid());
  if (FAILED(hr)) return fail(trace::kCreateAcmWrapper, hr);
  hr = CoCreateInstance(CLSID_WavDest, nullptr, CLSCTX_INPROC, IID_IBaseFilter, g_pWAVDest.PutVoid());
  if (FAILED(hr)) {
    ShowMessage(Message::kNoWavDest);
    return E_NOINTERFACE;
  }
  hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC, IID_IFileSinkFilter2,
                        local.pFileSink.PutVoid());
  if (FAILED(hr)) return fail(trace::kCreateFileWriter, hr);
  hr = local.pFileSink->QueryInterface(IID_IBaseFilter, g_pFileWriter.PutVoid());
  if (FAILED(hr)) return fail(trace::kFileWriterAsFilter, hr);

  hr = g_pGB->AddFilter(g_pWaveParser.Get(), MG_TEXT("WAV Parser"));
  if (FAILED(hr)) return fail(trace::kAddWaveParser, hr);
  hr = g_pGB->AddFilter(g_pACM_Wrapper.Get(), MG_TEXT("ACM Wrapper"));
  if (FAILED(hr)) return fail(trace::kAddAcmWrapper, hr);
  hr = g_pGB->AddFilter(g_pWAVDest.Get(), MG_TEXT("WAV Dest"));
  if (FAILED(hr)) return fail(trace::kAddWavDest, hr);
  hr = g_pGB->AddFilter(g_pFileWriter.Get(), MG_TEXT("File Writer"));
  if (FAILED(hr)) return fail(trace::kAddFileWriter, hr);

  local.pFileSink->SetMode(AM_FILE_OVERWRITE);
  hr = local.pFileSink->SetFileName(destinationFile, nullptr);
  if (FAILED(hr)) return fail(trace::kSetFileName, hr);

  struct Link {
    IBaseFilter* up;
    const char* upText;
    IBaseFilter* down;
    const char* downText;
  };
  const Link links[] = {
      {g_pSourceFile.Get(), trace::kSourceOutPin, g_pWaveParser.Get(), trace::kParserInPin},
      {g_pWaveParser.Get(), trace::kParserOutPin, g_pACM_Wrapper.Get(), trace::kWrapperInPin},
      {g_pACM_Wrapper.Get(), trace::kWrapperOutPin, g_pWAVDest.Get(), trace::kWavDestInPin},
  };
  for (const Link& link : links) {
    local.ReleasePins();
    if (link.up) {
      hr = GetPin(link.up, PINDIR_OUTPUT, 0, local.pPinOut.Put());
      if (FAILED(hr)) return fail(link.upText, hr);
    }
    if (link.down) {
      hr = GetPin(link.down, PINDIR_INPUT, 0, local.pPinIn.Put());
      if (FAILED(hr)) return fail(link.downText, hr);
    }
    if (local.pPinIn && local.pPinOut) {
      hr = g_pGB->Connect(local.pPinOut.Get(), local.pPinIn.Get());
      if (FAILED(hr)) return fail(trace::kConnect, hr);
    }
  }
  // The wrapper's output pin is still held here.
  if (g_outputFormat.set && local.pPinOut) ApplyOutputFormat(local.pPinOut.Get());

  local.ReleasePins();
  hr = GetPin(g_pWAVDest.Get(), PINDIR_OUTPUT, 0, local.pPinOut.Put());
  if (FAILED(hr)) return fail(trace::kWavDestOutPin, hr);
  hr = g_pGB->Render(local.pPinOut.Get());
  if (FAILED(hr)) return fail(trace::kRender, hr);
  return hr;
}

// Waits in slices of 10 ms so that the thread's messages are still dispatched meanwhile. The code
// stays 0 until the graph has ended.
void WaitForGraph() {
  if (!g_pME) return;
  LONG code = 0;
  do {
    plat::DispatchThreadMessages();
    g_pME->WaitForCompletion(10, &code);
  } while (code == 0);
}

namespace {

HRESULT RunGraph(const WCHAR* sourceFile, const WCHAR* destinationFile) {
  CoInitialize(nullptr);
  // Whatever happens below, nothing of the graph outlives the call.
  struct TearDown {
    ~TearDown() {
      ReleaseInterfaces();
      CoUninitialize();
    }
  } tearDown;
  // The graph state starts from nothing.
  ReleaseInterfaces();

  HRESULT hr = GetInterfaces();
  if (FAILED(hr)) {
    TraceFailure(trace::kGetInterfaces, hr);
    return hr;
  }
  hr = RenderConvertStream(sourceFile, destinationFile);
  if (FAILED(hr)) {
    TraceFailure(trace::kRenderConvertStream, hr);
    return hr;
  }
  hr = g_pMC->Run();
  if (FAILED(hr)) {
    TraceFailure(trace::kRun, hr);
    return hr;
  }
  WaitForGraph();
  const HRESULT failure = GraphFailure();
  hr = g_pMC->Stop();
  if (FAILED(hr)) {
    TraceFailure(trace::kStop, hr);
    return hr;
  }
  // A graph that ended in an error is no success.
  return FAILED(failure) ? failure : hr;
}

}  // namespace

// When RunGraph fails, Commit is not reached and the failure code is returned unchanged.
HRESULT Convert(const WCHAR* sourceFile, const WCHAR* destinationFile) {
  SinkTarget target(destinationFile);
  HRESULT hr = RunGraph(sourceFile, target.Path());
  // The graph is gone and the file closed: only now can it take its place.
  if (SUCCEEDED(hr)) hr = target.Commit();
  return hr;
}

}  // namespace wavshift
