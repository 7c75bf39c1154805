/*
 * Manages media types, whose format block and pUnk reference belong to the structure that holds
 * them. The free functions copy and release raw structures, and MediaType wraps them so that
 * copies are deep and cleanup is automatic. Blocks come from CoTaskMemAlloc throughout, since
 * FreeMediaType returns them with CoTaskMemFree.
 */
#include <cstdlib>
#include <cstring>

#include "platform/mediagraph/dshow.h"

namespace mg {

void FreeMediaType(AM_MEDIA_TYPE& mt) {
  if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
  mt.pbFormat = nullptr;
  mt.cbFormat = 0;
  mt.formattype = GUID_NULL;
  if (mt.pUnk) mt.pUnk->Release();
  mt.pUnk = nullptr;
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return;
  FreeMediaType(*pmt);
  CoTaskMemFree(pmt);
}

// Overwrites dst without releasing what it held, so dst must be empty or uninitialised.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
  if (!dst || !src) return E_POINTER;
  *dst = *src;
  // The plain copy above shares the source's block. Clearing the pointer keeps two structures from
  // freeing the same memory.
  dst->pbFormat = nullptr;
  dst->cbFormat = 0;
  if (src->cbFormat && src->pbFormat) {
    dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
    if (!dst->pbFormat) {
      // No reference has been added yet, so keeping the pointer would make a later FreeMediaType
      // release one that dst does not own.
      dst->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
    dst->cbFormat = src->cbFormat;
  }
  if (dst->pUnk) dst->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src) {
  auto* p = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!p) return nullptr;
  if (FAILED(CopyMediaType(p, src))) {
    CoTaskMemFree(p);
    return nullptr;
  }
  return p;
}

// The result points into mt and is valid only as long as its format block is.
const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& mt) {
  if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX)) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

MediaType::MediaType() { std::memset(&mt_, 0, sizeof mt_); }
MediaType::MediaType(const AM_MEDIA_TYPE& mt) : MediaType() { CopyMediaType(&mt_, &mt); }
MediaType::MediaType(const MediaType& o) : MediaType() { CopyMediaType(&mt_, &o.mt_); }
MediaType& MediaType::operator=(const MediaType& o) {
  // Assigning to itself would clear the source before it is copied.
  if (this != &o) {
    Clear();
    CopyMediaType(&mt_, &o.mt_);
  }
  return *this;
}
MediaType::~MediaType() { FreeMediaType(mt_); }

void MediaType::Clear() {
  FreeMediaType(mt_);
  std::memset(&mt_, 0, sizeof mt_);
}

// The old block is freed first, so data must not point into it.
bool MediaType::SetFormat(const void* data, std::size_t n) {
  if (mt_.pbFormat) CoTaskMemFree(mt_.pbFormat);
  mt_.pbFormat = nullptr;
  mt_.cbFormat = 0;
  if (n == 0) return true;
  mt_.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(n));
  if (!mt_.pbFormat) return false;
  std::memcpy(mt_.pbFormat, data, n);
  mt_.cbFormat = static_cast<ULONG>(n);
  return true;
}

MediaType PcmMediaType(WORD channels, DWORD rate, WORD bits) {
  MediaType t;
  WAVEFORMATEX wf{};
  wf.wFormatTag = WAVE_FORMAT_PCM;
  wf.nChannels = channels;
  wf.nSamplesPerSec = rate;
  wf.wBitsPerSample = bits;
  // Bits are rounded up to whole bytes: 12 bits take 2. Stereo at 16 bits gives 4 bytes per frame,
  // and at 44100 Hz 176400 bytes per second.
  wf.nBlockAlign = static_cast<WORD>(channels * ((bits + 7) / 8));
  wf.nAvgBytesPerSec = rate * wf.nBlockAlign;
  wf.cbSize = 0;
  AM_MEDIA_TYPE& mt = t.Get();
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_PCM;
  mt.bFixedSizeSamples = 1;
  mt.lSampleSize = wf.nBlockAlign;
  mt.formattype = FORMAT_WaveFormatEx;
  t.SetFormat(&wf, sizeof wf);
  return t;
}

}  // namespace mg
