// The layer's media-graph names on Windows: the platform's DirectShow
// interfaces and identifiers, plus the few helpers the project's code uses
// (mingw ships no DirectShow base classes).
#pragma once

#include <cstddef>

#include "platform/mediagraph/win32/com.h"

#include <dshow.h>
#include <mmreg.h>

namespace mg {

using ::AM_MEDIA_TYPE;
using ::FILTER_STATE;
using ::PIN_DIRECTION;
using ::PIN_INFO;
using ::REFERENCE_TIME;
using ::WAVEFORMATEX;
using ::WAVEFORMATEXTENSIBLE;

using ::IAMStreamConfig;
using ::IBaseFilter;
using ::IEnumPins;
using ::IFileSinkFilter;
using ::IFileSinkFilter2;
using ::IFilterGraph;
using ::IGraphBuilder;
using ::IMediaControl;
using ::IMediaEventEx;
using ::IMediaEventSink;
using ::IMemInputPin;
using ::IPin;
using ::IStream;

using ::IID_IAMStreamConfig;
using ::IID_IBaseFilter;
using ::IID_IClassFactory;
using ::IID_IEnumPins;
using ::IID_IFileSinkFilter;
using ::IID_IFileSinkFilter2;
using ::IID_IFilterGraph;
using ::IID_IGraphBuilder;
using ::IID_IMediaControl;
using ::IID_IMediaEventEx;
using ::IID_IMediaEventSink;
using ::IID_IMemInputPin;
using ::IID_IPin;
using ::IID_IStream;
using ::IID_IUnknown;

using ::CLSID_ACMWrapper;
using ::CLSID_FileWriter;
using ::CLSID_FilterGraph;
// Not in mingw's headers: the public WAV Parser and the WAV Dest sample.
extern const CLSID CLSID_WaveParser;
extern const CLSID CLSID_WavDest;

using ::FORMAT_WaveFormatEx;
using ::GUID_NULL;
using ::MEDIASUBTYPE_PCM;
using ::MEDIASUBTYPE_WAVE;
using ::MEDIATYPE_Audio;
using ::MEDIATYPE_Stream;

// Seeks a stream; `origin` is STREAM_SEEK_SET, _CUR or _END.
inline HRESULT SeekStream(IStream* stream, LONGLONG move, DWORD origin) {
  LARGE_INTEGER to;
  to.QuadPart = move;
  return stream->Seek(to, origin, nullptr);
}

// The media-type helpers of the DirectShow base classes, written afresh.
void FreeMediaType(AM_MEDIA_TYPE& mt);
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src);
const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& mt);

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

MediaType PcmMediaType(WORD channels, DWORD rate, WORD bits);

}  // namespace mg
