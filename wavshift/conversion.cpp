/*
 * Turns a sound file into a PCM WAV file by building a filter graph, running it to its end and
 * tearing it down. Convert gets a path to write to from SinkTarget, hands it to RunGraph and
 * commits it once the graph is gone. RunGraph calls GetInterfaces, then RenderConvertStream, which
 * chains source, parser, ACM wrapper, WAV Dest and file writer, then starts the graph and waits.
 * The steps pass the graph's interfaces to each other through the globals of graph_state, so they
 * depend on this order, and one conversion must end before the next begins.
 */
#include "wavshift/conversion.h"

#include "platform/mediagraph/sink_target.h"
#include "platform/shell.h"
#include "wavshift/graph_state.h"
#include "wavshift/trace.h"
#include "wavshift/trace_texts.h"

namespace wavshift {

using namespace mg;

namespace {

// Nulling the pointer makes a second call do nothing, which lets ReleaseInterfaces run after a
// failure in GetInterfaces and again from TearDown.
template <class T>
void ReleaseAndNull(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Pins and the file sink that RenderConvertStream holds for a while.
struct LocalRefs {
  IPin* pPinIn = nullptr;
  IPin* pPinOut = nullptr;
  IFileSinkFilter2* pFileSink = nullptr;
  void ReleasePins() {
    ReleaseAndNull(pPinIn);
    ReleaseAndNull(pPinOut);
  }
  // Covers the many early returns of RenderConvertStream, none of which releases anything itself.
  ~LocalRefs() {
    ReleasePins();
    ReleaseAndNull(pFileSink);
  }
};

// Asks the wrapper's output pin for the PCM format of the Ex exports. Any
// failure leaves the wrapper's own format.
void ApplyOutputFormat(IPin* wrapperOut) {
  IAMStreamConfig* config = nullptr;
  if (FAILED(wrapperOut->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config)))) return;
  // GetFormat hands over an allocated media type that belongs to the caller, hence the
  // DeleteMediaType below, also when the format block is too small to use.
  AM_MEDIA_TYPE* pmt = nullptr;
  if (SUCCEEDED(config->GetFormat(&pmt)) && pmt) {
    if (pmt->pbFormat && pmt->cbFormat >= sizeof(WAVEFORMATEX)) {
      auto* wf = reinterpret_cast<WAVEFORMATEX*>(pmt->pbFormat);
      const OutputFormat& f = g_outputFormat;
      wf->nChannels = f.channels;
      wf->nSamplesPerSec = f.samplesPerSec;
      // The derived fields must agree with each other. For 2 channels, 22050 Hz and 2 bytes per
      // sample: 88200 bytes a second, a block of 4 bytes, 16 bits.
      wf->nAvgBytesPerSec = static_cast<DWORD>(f.channels) * f.samplesPerSec * f.bytesPerSample;
      wf->nBlockAlign = static_cast<WORD>(f.bytesPerSample * f.channels);
      wf->wBitsPerSample = static_cast<WORD>(f.bytesPerSample * 8);
      pmt->lSampleSize = wf->nBlockAlign;
      config->SetFormat(pmt);
    }
    DeleteMediaType(pmt);
  }
  config->Release();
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

// The index counts pins of the asked direction alone. With pins in, out, out, asking for output 1
// skips the first, counts the second down to 0 and returns the third. On success the caller owns
// the reference; on failure *pin is null.
HRESULT GetPin(IBaseFilter* filter, PIN_DIRECTION direction, int index, IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = nullptr;
  if (!filter) return E_POINTER;
  IEnumPins* pins = nullptr;
  HRESULT hr = filter->EnumPins(&pins);
  if (FAILED(hr)) return hr;
  IPin* p = nullptr;
  while (pins->Next(1, &p, nullptr) == S_OK) {
    PIN_DIRECTION d;
    if (SUCCEEDED(p->QueryDirection(&d)) && d == direction) {
      if (index == 0) {
        *pin = p;
        // The pin itself is not released here, because its reference passes to the caller.
        pins->Release();
        return S_OK;
      }
      --index;
    }
    p->Release();
  }
  pins->Release();
  return E_FAIL;
}

void ReleaseInterfaces() {
  ReleaseAndNull(g_pGB);
  ReleaseAndNull(g_pMC);
  ReleaseAndNull(g_pME);
  ReleaseAndNull(g_pSourceFile);
  ReleaseAndNull(g_pWAVDest);
  ReleaseAndNull(g_pFileWriter);
  ReleaseAndNull(g_pWaveParser);
  ReleaseAndNull(g_pACM_Wrapper);
}

// Media control and events are further interfaces of the same graph object, so they are queried
// from it rather than created. A failed query drops whatever was already obtained.
HRESULT GetInterfaces() {
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&g_pGB));
  if (FAILED(hr) || !g_pGB) return E_NOINTERFACE;
  hr = g_pGB->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&g_pMC));
  if (FAILED(hr)) {
    TraceFailure(trace::kQueryMediaControl, hr);
    ReleaseInterfaces();
    return hr;
  }
  hr = g_pGB->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&g_pME));
  if (FAILED(hr)) {
    TraceFailure(trace::kQueryMediaEvent, hr);
    ReleaseInterfaces();
  }
  return hr;
}

// Needs a successful GetInterfaces first, as g_pGB is used unchecked. After a failure the filters
// made so far stay in the globals until ReleaseInterfaces.
HRESULT RenderConvertStream(const WCHAR* sourceFile, const WCHAR* destinationFile) {
  LocalRefs local;
  auto fail = [](const char* text, HRESULT hr) {
    TraceFailure(text, hr);
    return hr;
  };

  // Refused here: Wine's graph reads through a null name.
  HRESULT hr = sourceFile ? g_pGB->AddSourceFilter(sourceFile, MG_TEXT("Sound File Source"), &g_pSourceFile)
                          : E_POINTER;
  if (FAILED(hr)) return fail(trace::kAddSource, hr);
  hr = CoCreateInstance(CLSID_WaveParser, nullptr, CLSCTX_INPROC, IID_IBaseFilter,
                        reinterpret_cast<void**>(&g_pWaveParser));
  if (FAILED(hr)) return fail(trace::kCreateWaveParser, hr);
  hr = CoCreateInstance(CLSID_ACMWrapper, nullptr, CLSCTX_INPROC, IID_IBaseFilter,
                        reinterpret_cast<void**>(&g_pACM_Wrapper));
  if (FAILED(hr)) return fail(trace::kCreateAcmWrapper, hr);
  hr = CoCreateInstance(CLSID_WavDest, nullptr, CLSCTX_INPROC, IID_IBaseFilter, reinterpret_cast<void**>(&g_pWAVDest));
  // This failure is shown in a message box instead of traced, and the result is E_NOINTERFACE
  // whatever code came back.
  if (FAILED(hr)) {
    ShowMessage(Message::kNoWavDest);
    return E_NOINTERFACE;
  }
  hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC, IID_IFileSinkFilter2,
                        reinterpret_cast<void**>(&local.pFileSink));
  if (FAILED(hr)) return fail(trace::kCreateFileWriter, hr);
  // The writer is held through two interfaces: the sink one takes mode and file name, the filter
  // one goes into the graph.
  hr = local.pFileSink->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&g_pFileWriter));
  if (FAILED(hr)) return fail(trace::kFileWriterAsFilter, hr);

  hr = g_pGB->AddFilter(g_pWaveParser, MG_TEXT("WAV Parser"));
  if (FAILED(hr)) return fail(trace::kAddWaveParser, hr);
  hr = g_pGB->AddFilter(g_pACM_Wrapper, MG_TEXT("ACM Wrapper"));
  if (FAILED(hr)) return fail(trace::kAddAcmWrapper, hr);
  hr = g_pGB->AddFilter(g_pWAVDest, MG_TEXT("WAV Dest"));
  if (FAILED(hr)) return fail(trace::kAddWavDest, hr);
  hr = g_pGB->AddFilter(g_pFileWriter, MG_TEXT("File Writer"));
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
  // Runs downstream from the source, because a filter can settle its output type only after its
  // input is connected.
  const Link links[] = {
      {g_pSourceFile, trace::kSourceOutPin, g_pWaveParser, trace::kParserInPin},
      {g_pWaveParser, trace::kParserOutPin, g_pACM_Wrapper, trace::kWrapperInPin},
      {g_pACM_Wrapper, trace::kWrapperOutPin, g_pWAVDest, trace::kWavDestInPin},
  };
  for (const Link& link : links) {
    // Released at the start of a turn, not at its end, so the wrapper's output pin survives the
    // last turn for ApplyOutputFormat.
    local.ReleasePins();
    if (link.up) {
      hr = GetPin(link.up, PINDIR_OUTPUT, 0, &local.pPinOut);
      if (FAILED(hr)) return fail(link.upText, hr);
    }
    if (link.down) {
      hr = GetPin(link.down, PINDIR_INPUT, 0, &local.pPinIn);
      if (FAILED(hr)) return fail(link.downText, hr);
    }
    if (local.pPinIn && local.pPinOut) {
      hr = g_pGB->Connect(local.pPinOut, local.pPinIn);
      if (FAILED(hr)) return fail(trace::kConnect, hr);
    }
  }
  // The wrapper's output pin is still held here.
  if (g_outputFormat.set && local.pPinOut) ApplyOutputFormat(local.pPinOut);

  local.ReleasePins();
  hr = GetPin(g_pWAVDest, PINDIR_OUTPUT, 0, &local.pPinOut);
  if (FAILED(hr)) return fail(trace::kWavDestOutPin, hr);
  // Render tries filters already in the graph, which is how WAV Dest gets connected to the file
  // writer added above.
  hr = g_pGB->Render(local.pPinOut);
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
    // The interfaces must go before CoUninitialize, as COM pointers may not be used after it.
    ~TearDown() {
      ReleaseInterfaces();
      CoUninitialize();
    }
  } tearDown;
  g_pGB = nullptr;
  g_pMC = nullptr;
  g_pME = nullptr;
  g_pSourceFile = g_pWaveParser = g_pACM_Wrapper = g_pWAVDest = g_pFileWriter = nullptr;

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
  // Read before Stop but returned after it, so a graph that failed is stopped too.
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
