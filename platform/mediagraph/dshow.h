// Media-graph interfaces: media types, pins, filters, the filter graph and
// its control and events, the file sink and the stream configuration.
// Shaped after the public DirectShow interfaces, limited to what the
// project's conversions use; the streaming interfaces between pins are the
// layer's own (see IMemInputPin, IAsyncReader, IStream, IMediaPump).
#pragma once

#if defined(_WIN32)
// Windows has the real thing; this maps the layer's names onto it.
#include "platform/mediagraph/win32/dshow.h"
#else

#include <cstddef>

#include "platform/mediagraph/com.h"

namespace mg {

using REFERENCE_TIME = LONGLONG;

#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  WORD wValidBitsPerSample;
  DWORD dwChannelMask;
  GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

inline constexpr WORD WAVE_FORMAT_PCM = 0x0001;
inline constexpr WORD WAVE_FORMAT_ADPCM = 0x0002;
inline constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
inline constexpr WORD WAVE_FORMAT_ALAW = 0x0006;
inline constexpr WORD WAVE_FORMAT_MULAW = 0x0007;
inline constexpr WORD WAVE_FORMAT_IMA_ADPCM = 0x0011;
inline constexpr WORD WAVE_FORMAT_GSM610 = 0x0031;
inline constexpr WORD WAVE_FORMAT_MPEG = 0x0050;
inline constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;
inline constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;  // task memory
};

extern const GUID GUID_NULL;
extern const GUID MEDIATYPE_Audio;
extern const GUID MEDIATYPE_Stream;
extern const GUID MEDIASUBTYPE_WAVE;
extern const GUID MEDIASUBTYPE_PCM;
extern const GUID FORMAT_WaveFormatEx;

// The audio subtype (and extensible sub-format) of a wave format tag.
GUID AudioSubtype(WORD formatTag);
// The format tag an audio subtype stands for; 0 when it stands for none.
WORD FormatTagOfSubtype(const GUID& subtype);

// Frees the format block and the object reference of a media type.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees a media type allocated in task memory, with its contents.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
// A copy in task memory (for out-parameters); null when out of memory.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src);

// The wave format of an audio media type, or null when it has none.
const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& mt);

// A media type that owns its format block.
class MediaType {
 public:
  MediaType();
  explicit MediaType(const AM_MEDIA_TYPE& mt);
  MediaType(const MediaType& o);
  MediaType& operator=(const MediaType& o);
  ~MediaType();
  AM_MEDIA_TYPE& Get() { return mt_; }
  const AM_MEDIA_TYPE& Get() const { return mt_; }
  bool SetFormat(const void* data, std::size_t n);
  void Clear();

 private:
  AM_MEDIA_TYPE mt_;
};

// A PCM audio media type.
MediaType PcmMediaType(WORD channels, DWORD rate, WORD bits);

// Result codes of the media graph.
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = MakeHr(0x80040200);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = MakeHr(0x80040204);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = MakeHr(0x80040207);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = MakeHr(0x80040208);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = MakeHr(0x80040209);
inline constexpr HRESULT VFW_E_NOT_FOUND = MakeHr(0x80040216);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = MakeHr(0x80040217);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = MakeHr(0x80040218);
inline constexpr HRESULT VFW_E_NOT_STOPPED = MakeHr(0x80040224);
inline constexpr HRESULT VFW_E_WRONG_STATE = MakeHr(0x80040227);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = MakeHr(0x8004022A);
inline constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = MakeHr(0x8004022F);
inline constexpr HRESULT VFW_E_DUPLICATE_NAME = MakeHr(0x8004023A);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = MakeHr(0x8004025F);

// Event codes.
inline constexpr LONG EC_COMPLETE = 0x01;
inline constexpr LONG EC_USERABORT = 0x02;
inline constexpr LONG EC_ERRORABORT = 0x03;

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

struct IPin;
struct IBaseFilter;
struct IFilterGraph;

struct PIN_INFO {
  IBaseFilter* pFilter;  // referenced
  PIN_DIRECTION dir;
  WCHAR achName[128];
};

struct IPin : IUnknown {
  // On an output pin: connects to `receivePin` with `pmt` (or a type the
  // two pins agree on when pmt is null or partial).
  virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* pmt) = 0;
  // On an input pin: accepts a connection offered by `connector`.
  virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) = 0;
  // The pin's preferred media types by index (caller frees with
  // FreeMediaType); S_FALSE past the last one.
  virtual HRESULT GetMediaType(int index, AM_MEDIA_TYPE* pmt) = 0;
  // On an input pin: no more data follows.
  virtual HRESULT EndOfStream() = 0;

 protected:
  ~IPin() = default;
};

struct IEnumPins : IUnknown {
  virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;

 protected:
  ~IEnumPins() = default;
};

struct IBaseFilter : IUnknown {
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
  virtual HRESULT GetState(DWORD msTimeout, FILTER_STATE* state) = 0;
  virtual HRESULT EnumPins(IEnumPins** ppEnum) = 0;
  // The graph does not hold a reference on the filter's behalf here; the
  // filter must not reference the graph.
  virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;

 protected:
  ~IBaseFilter() = default;
};

// Data delivery into an input pin, in stream order.
struct IMemInputPin : IUnknown {
  virtual HRESULT Receive(const BYTE* data, LONG length) = 0;

 protected:
  ~IMemInputPin() = default;
};

// Random read access to a byte stream (the source filter's output pin).
struct IAsyncReader : IUnknown {
  // S_OK when all `length` bytes were read; S_FALSE when the stream ended
  // first (the rest of the buffer is zeroed).
  virtual HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) = 0;
  virtual HRESULT Length(LONGLONG* total, LONGLONG* available) = 0;

 protected:
  ~IAsyncReader() = default;
};

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

// Positioned writes into a file sink (for headers filled in at the end).
struct IStream : IUnknown {
  virtual HRESULT Write(const void* data, ULONG length, ULONG* written) = 0;
  virtual HRESULT Seek(LONGLONG move, DWORD origin, LONGLONG* newPosition) = 0;

 protected:
  ~IStream() = default;
};

inline HRESULT SeekStream(IStream* stream, LONGLONG move, DWORD origin) { return stream->Seek(move, origin, nullptr); }

// A filter that drives its graph's stream on the thread that runs the
// graph (no thread of its own): Pump delivers everything, then the end.
struct IMediaPump : IUnknown {
  virtual HRESULT Pump() = 0;

 protected:
  ~IMediaPump() = default;
};

struct IFilterGraph : IUnknown {
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
  virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT Disconnect(IPin* pin) = 0;

 protected:
  ~IFilterGraph() = default;
};

struct IGraphBuilder : IFilterGraph {
  virtual HRESULT Connect(IPin* out, IPin* in) = 0;
  virtual HRESULT Render(IPin* out) = 0;
  virtual HRESULT AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** filter) = 0;

 protected:
  ~IGraphBuilder() = default;
};

struct IMediaControl : IUnknown {
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(LONG msTimeout, LONG* state) = 0;

 protected:
  ~IMediaControl() = default;
};

struct IMediaEventEx : IUnknown {
  // Takes the next event; E_ABORT when none arrives within the timeout.
  virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) = 0;
  // Waits for the graph to end: *code is EC_COMPLETE, EC_ERRORABORT or
  // EC_USERABORT, or 0 with E_ABORT when the timeout passed first.
  virtual HRESULT WaitForCompletion(LONG msTimeout, LONG* code) = 0;
  virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;

 protected:
  ~IMediaEventEx() = default;
};

// What filters use to tell their graph about events.
struct IMediaEventSink : IUnknown {
  virtual HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;

 protected:
  ~IMediaEventSink() = default;
};

inline constexpr DWORD AM_FILE_OVERWRITE = 0x00000001;

struct IFileSinkFilter : IUnknown {
  virtual HRESULT SetFileName(LPCWSTR fileName, const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT GetCurFile(WCHAR** fileName, AM_MEDIA_TYPE* pmt) = 0;

 protected:
  ~IFileSinkFilter() = default;
};

struct IFileSinkFilter2 : IFileSinkFilter {
  virtual HRESULT SetMode(DWORD flags) = 0;
  virtual HRESULT GetMode(DWORD* flags) = 0;

 protected:
  ~IFileSinkFilter2() = default;
};

struct IAMStreamConfig : IUnknown {
  virtual HRESULT SetFormat(AM_MEDIA_TYPE* pmt) = 0;
  // A copy in task memory; the caller frees it with DeleteMediaType.
  virtual HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) = 0;

 protected:
  ~IAMStreamConfig() = default;
};

extern const IID IID_IPin;
extern const IID IID_IEnumPins;
extern const IID IID_IBaseFilter;
extern const IID IID_IMemInputPin;
extern const IID IID_IAsyncReader;
extern const IID IID_IStream;
extern const IID IID_IMediaPump;
extern const IID IID_IFilterGraph;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaEventEx;
extern const IID IID_IMediaEventSink;
extern const IID IID_IFileSinkFilter;
extern const IID IID_IFileSinkFilter2;
extern const IID IID_IAMStreamConfig;

extern const CLSID CLSID_FilterGraph;
extern const CLSID CLSID_AsyncReader;
extern const CLSID CLSID_WaveParser;
extern const CLSID CLSID_ACMWrapper;
extern const CLSID CLSID_FileWriter;
extern const CLSID CLSID_WavDest;

}  // namespace mg

#endif  // _WIN32
