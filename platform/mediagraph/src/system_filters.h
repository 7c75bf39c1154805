// Factories of the filters that the layer carries itself.
#pragma once

#include <string>

#include "platform/mediagraph/dshow.h"

namespace mg {

HRESULT CreateFilterGraph(REFIID riid, void** ppv);
// "Sound File Source": the file at `path` as a byte stream.
HRESULT CreateFileSource(const std::string& path, IBaseFilter** filter);
HRESULT CreateWaveParser(REFIID riid, void** ppv);
HRESULT CreateAcmWrapper(REFIID riid, void** ppv);
HRESULT CreateFileWriter(REFIID riid, void** ppv);

// Hands out `obj` as `riid` and drops the creator's reference.
template <class T>
HRESULT QueryAndRelease(T* obj, REFIID riid, void** ppv) {
  HRESULT hr = obj->QueryInterface(riid, ppv);
  obj->Release();
  return hr;
}

}  // namespace mg
