// Initialisation and object creation by class identifier.
#include <map>

#include "platform/mediagraph/dshow.h"
#include "platform/mediagraph/registry.h"
#include "platform/mediagraph/src/system_filters.h"
#include "platform/modules.h"

namespace mg {
namespace {

// Counted per thread, so each thread that creates objects calls CoInitialize itself. Calls nest:
// two of them need two CoUninitialize calls to get back to 0.
thread_local int g_initCount = 0;

// Class modules stay loaded for the life of the process: objects that
// they made may outlive any one caller.
plat::Module* LoadedModule(const std::string& path) {
  // Map nodes do not move, so the returned pointers stay valid as modules are added. A failed load
  // is not stored and is tried again on the next request.
  static std::map<std::string, plat::Module> modules;
  auto it = modules.find(path);
  if (it != modules.end()) return &it->second;
  plat::Module m = plat::Module::LoadPath(path);
  if (!m) return nullptr;
  return &modules.emplace(path, std::move(m)).first->second;
}

HRESULT CreateRegistered(REFCLSID clsid, REFIID riid, void** ppv) {
  auto path = RegisteredModule(clsid);
  if (!path) return REGDB_E_CLASSNOTREG;
  plat::Module* m = LoadedModule(*path);
  if (!m) return CO_E_DLLNOTFOUND;
  auto get = reinterpret_cast<DllGetClassObjectFn>(m->Symbol("DllGetClassObject"));
  if (!get) return CO_E_ERRORINDLL;
  ComPtr<IClassFactory> factory;
  HRESULT hr = get(clsid, IID_IClassFactory, factory.PutVoid());
  if (FAILED(hr)) return hr;
  // Catches a module that reports success without giving a factory.
  if (!factory) return E_UNEXPECTED;
  return factory->CreateInstance(nullptr, riid, ppv);
}

}  // namespace

// S_FALSE is a success code too, and that call must also be balanced by CoUninitialize.
HRESULT CoInitialize(void*) { return g_initCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (g_initCount > 0) --g_initCount;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (g_initCount == 0) return CO_E_NOTINITIALIZED;
  if (outer) return CLASS_E_NOAGGREGATION;
  if ((context & CLSCTX_INPROC) == 0) return REGDB_E_CLASSNOTREG;
  // The built-in classes are matched first, so a registered module with the same identifier does
  // not replace them.
  if (clsid == CLSID_FilterGraph) return CreateFilterGraph(riid, ppv);
  if (clsid == CLSID_WaveParser) return CreateWaveParser(riid, ppv);
  if (clsid == CLSID_ACMWrapper) return CreateAcmWrapper(riid, ppv);
  if (clsid == CLSID_FileWriter) return CreateFileWriter(riid, ppv);
  return CreateRegistered(clsid, riid, ppv);
}

}  // namespace mg
