// The trace texts of the conversion steps.
#pragma once

namespace wavshift::trace {

// Holds printf formats that fit TraceFailure: each has one %x for the HRESULT, spells out the call
// that failed and ends in a newline. The quoted calls are plain text and run nothing. A literal
// percent sign in a new text would have to be doubled, since the whole string is read as a format.
inline constexpr const char* kQueryMediaControl =
    "FAILED(0x%x) hr = g_pGB->QueryInterface(IID_IMediaControl, (void **)&g_pMC)\n";
inline constexpr const char* kQueryMediaEvent =
    "FAILED(0x%x) hr = g_pGB->QueryInterface(IID_IMediaEventEx, (void **)&g_pME)\n";
// Names a helper as a whole, where the two texts above each name a single query.
inline constexpr const char* kGetInterfaces = "FAILED(0x%x) hr = GetInterfaces()\n";
// AddSourceFilter both creates the source filter and adds it to the graph, so the source has no
// separate creation text as the parser has.
inline constexpr const char* kAddSource =
    "FAILED(0x%x) hr = g_pGB->AddSourceFilter(szSourceFile, L\"Sound File Source\", &g_pSourceFile)\n";
// The adjacent literals are joined without a separator, so the space after void at the break
// belongs to the text.
inline constexpr const char* kCreateWaveParser =
    "FAILED(0x%x) hr = CoCreateInstance( CLSID_WaveParser, NULL, CLSCTX_INPROC, IID_IBaseFilter, (void "
    "**)&g_pWaveParser)\n";
inline constexpr const char* kCreateAcmWrapper =
    "FAILED(0x%x) hr= CoCreateInstance( CLSID_ACMWrapper, NULL, CLSCTX_INPROC, IID_IBaseFilter, (void "
    "**)&g_pACM_Wrapper)\n";
// Creation asks for the file sink interface, which takes the file name; the next text covers the
// further query for IBaseFilter, the interface that AddFilter needs.
inline constexpr const char* kCreateFileWriter =
    "FAILED(0x%x) hr = CoCreateInstance( CLSID_FileWriter, NULL, CLSCTX_INPROC, IID_IFileSinkFilter2, (void "
    "**)&pFileSink)\n";
inline constexpr const char* kFileWriterAsFilter =
    "FAILED(0x%x) hr = pFileSink->QueryInterface(IID_IBaseFilter, (void **)&g_pFileWriter)\n";
inline constexpr const char* kAddWaveParser = "FAILED(0x%x) hr = g_pGB->AddFilter(g_pWaveParser, L\"WAV Parser\")\n";
inline constexpr const char* kAddAcmWrapper =
    "FAILED(0x%x) hr = g_pGB->AddFilter(g_pACM_Wrapper, L\"ACM Wrapper\")\n";
inline constexpr const char* kAddWavDest = "FAILED(0x%x) hr = g_pGB->AddFilter(g_pWAVDest, L\"WAV Dest\")\n";
inline constexpr const char* kAddFileWriter =
    "FAILED(0x%x) hr = g_pGB->AddFilter(g_pFileWriter, L\"File Writer\")\n";
inline constexpr const char* kSetFileName = "FAILED(0x%x) hr = pFileSink->SetFileName(szDestinationFile, NULL)\n";
inline constexpr const char* kSourceOutPin = "FAILED(0x%x) hr = GetPin(g_pSourceFile, PINDIR_OUTPUT, 0, &pPinOut)\n";
inline constexpr const char* kParserInPin = "FAILED(0x%x) hr = GetPin(g_pWaveParser, PINDIR_INPUT, 0, &pPinIn)\n";
// Names no filters, so this line alone does not tell which pair of pins failed to connect.
inline constexpr const char* kConnect = "FAILED(0x%x) hr = g_pGB->Connect(pPinOut, pPinIn)\n";
inline constexpr const char* kParserOutPin = "FAILED(0x%x) hr = GetPin(g_pWaveParser, PINDIR_OUTPUT, 0, &pPinOut)\n";
inline constexpr const char* kWrapperInPin = "FAILED(0x%x) hr = GetPin(g_pACM_Wrapper, PINDIR_INPUT, 0, &pPinIn)\n";
inline constexpr const char* kWrapperOutPin =
    "FAILED(0x%x) hr = GetPin(g_pACM_Wrapper, PINDIR_OUTPUT, 0, &pPinOut)\n";
inline constexpr const char* kWavDestInPin = "FAILED(0x%x) hr = GetPin(g_pWAVDest, PINDIR_INPUT, 0, &pPinIn)\n";
inline constexpr const char* kWavDestOutPin = "FAILED(0x%x) hr = GetPin(g_pWAVDest, PINDIR_OUTPUT, 0, &pPinOut)\n";
// Only an output pin appears, because Render finds and connects what lies downstream by itself.
inline constexpr const char* kRender = "FAILED(0x%x) hr = g_pGB->Render(pPinOut)\n";
inline constexpr const char* kRenderConvertStream =
    "FAILED(0x%x) hr = RenderConvertStream(szSourceFile, szDestinationFile)\n";
inline constexpr const char* kRun = "FAILED(0x%x) hr = g_pMC->Run()\n";
inline constexpr const char* kStop = "FAILED(0x%x) hr = g_pMC->Stop()\n";

}  // namespace wavshift::trace
