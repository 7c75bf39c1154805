// The class module of the WAV Dest filter: its class factory and its
// registration in the per-user class registration file.
#include "platform/export.h"
#include "platform/mediagraph/dshow.h"
#include "platform/mediagraph/registry.h"
#include "platform/modules.h"
#include "platform/text.h"
#include "wavshift/wavdest/wav_dest_filter.h"

#include <dlfcn.h>

using namespace mg;

namespace {

// Hands out a new filter for each CreateInstance call and keeps no link to it afterwards.
class Factory final : public IClassFactory {
 public:
  MG_REFCOUNTED_OBJECT;
  virtual ~Factory() = default;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) return HandOut<IClassFactory>(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The filter cannot be part of an aggregate; the caller's pointer is already null when this
    // refusal returns.
    if (outer) return CLASS_E_NOAGGREGATION;
    return wavdest::CreateWavDest(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

// The path this module was loaded from.
std::string OwnPath() {
  Dl_info info{};
  // Looks up the module that contains this very function, whatever name it was loaded under. An
  // empty result makes DllRegisterServer fail with SELFREG_E_CLASS.
  if (::dladdr(reinterpret_cast<const void*>(&OwnPath), &info) == 0 || !info.dli_fname) return {};
  std::string p = info.dli_fname;
  // A relative path holds only for the current directory, while a registration is read later from
  // elsewhere. If realpath fails, the path stays as it was.
  if (!p.empty() && p[0] != '/') {
    char* real = ::realpath(p.c_str(), nullptr);
    if (real) {
      p = real;
      std::free(real);
    }
  }
  return p;
}

}  // namespace

TD_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  // No exception may cross the exported C interface, so each one becomes an HRESULT.
  try {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_WavDest) return CLASS_E_CLASSNOTAVAILABLE;
    auto* f = new Factory;
    HRESULT hr = f->QueryInterface(riid, ppv);
    // Drops the creation reference: after a successful query the caller's reference keeps the
    // factory alive, after a failed one this frees it.
    f->Release();
    return hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

TD_API HRESULT DllRegisterServer() {
  try {
    std::string path = OwnPath();
    if (path.empty()) return SELFREG_E_CLASS;
    return RegisterClassModule(CLSID_WavDest, path);
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

TD_API HRESULT DllUnregisterServer() {
  try {
    return UnregisterClassModule(CLSID_WavDest);
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}
