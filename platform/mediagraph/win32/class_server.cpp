// The in-process class server of a filter module: the four entry points
// that COM and regsvr32 call. Registration writes the class under
// HKEY_CLASSES_ROOT\CLSID and the filter through the filter mapper.
#include <new>
#include <string>
#include <vector>

#include "platform/mediagraph/class_server.h"

using namespace mg;

namespace {

// Hands creation requests to the one filter this module serves. Its reference count also registers
// it as a module object, so a client holding only the factory keeps DllCanUnloadNow from answering
// S_OK.
class Factory final : public IClassFactory {
 public:
  MG_REFCOUNTED_OBJECT;
  virtual ~Factory() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) return HandOut<IClassFactory>(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // A C++ exception must not cross the COM boundary, so whatever creation throws becomes a
    // result code.
    try {
      return kServedFilter.create(riid, ppv);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    ModuleLock(lock != FALSE);
    return S_OK;
  }
};

// Finds the module by an address inside it, because a null module name would give the host
// program, such as regsvr32, instead of this library. The handle is not counted and so needs no
// FreeLibrary. An empty result means failure.
std::wstring OwnPath() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&OwnPath), &self))
    return {};
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(self, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    // A truncated path fills the whole buffer and returns its size, so only a smaller result is
    // complete. The buffer doubles from 260 up to 33280 characters, and after that the search
    // gives up.
    if (n < buf.size()) return std::wstring(buf.data(), n);
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

std::wstring ClassKey() {
  wchar_t text[40];
  // The text form takes 38 characters and a terminator, so 40 is enough.
  if (StringFromGUID2(*kServedFilter.clsid, text, 40) == 0) return {};
  return std::wstring(L"CLSID\\") + text;
}

LSTATUS SetText(HKEY key, const wchar_t* value, const std::wstring& text) {
  // The size is in bytes and includes the terminator: "Both" is stored as (4 + 1) * 2 = 10 bytes.
  return RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Each step runs only while the status is still good, so the first error is the one returned. Keys
// already created stay behind on failure; DllRegisterServer removes them.
HRESULT WriteClassKeys(const std::wstring& path) {
  const std::wstring key = ClassKey();
  if (key.empty()) return SELFREG_E_CLASS;
  HKEY cls = nullptr, server = nullptr;
  LSTATUS st = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &cls, nullptr);
  if (st == ERROR_SUCCESS) {
    st = SetText(cls, nullptr, kServedFilter.name);
    if (st == ERROR_SUCCESS)
      st = RegCreateKeyExW(cls, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &server, nullptr);
    if (st == ERROR_SUCCESS) {
      st = SetText(server, nullptr, path);
      if (st == ERROR_SUCCESS) st = SetText(server, L"ThreadingModel", L"Both");
      RegCloseKey(server);
    }
    RegCloseKey(cls);
  }
  return st == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(st);
}

void RemoveClassKeys() {
  const std::wstring key = ClassKey();
  // An empty key means the class text could not be made, and a recursive delete must not run
  // without a class to aim at.
  if (!key.empty()) RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
}

// The filter mapper needs COM on this thread; regsvr32 may not have it.
struct ComScope {
  // S_FALSE, for a thread already initialised, counts as success and must be balanced too. A
  // failure, such as a thread in another apartment mode, must not be.
  HRESULT hr = CoInitialize(nullptr);
  ~ComScope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

HRESULT RegisterWithMapper() {
  // Declared before the mapper so that it is destroyed after it: the interface has to be released
  // before COM is uninitialised.
  ComScope com;
  ComPtr<IFilterMapper2> mapper;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                mapper.PutVoid());
  if (FAILED(hr)) return hr;
  // Both vectors get their full size first, because each pin entry points at its element in types
  // and a later reallocation would leave that pointer dangling.
  std::vector<REGPINTYPES> types(kServedFilter.pinCount);
  std::vector<REGFILTERPINS> pins(kServedFilter.pinCount);
  for (unsigned i = 0; i < kServedFilter.pinCount; ++i) {
    const ServedPin& p = kServedFilter.pins[i];
    types[i] = {p.majorType, p.subType};
    pins[i] = {};
    pins[i].bOutput = p.output;
    pins[i].nMediaTypes = 1;
    pins[i].lpMediaType = &types[i];
  }
  REGFILTER2 rf{};
  // Version 1 selects the REGFILTERPINS form of the structure, the one filled in below.
  rf.dwVersion = 1;
  rf.dwMerit = kServedFilter.merit;
  rf.cPins = kServedFilter.pinCount;
  rf.rgPins = pins.data();
  return mapper->RegisterFilter(*kServedFilter.clsid, kServedFilter.name, nullptr, &CLSID_LegacyAmFilterCategory,
                                nullptr, &rf);
}

void UnregisterWithMapper() {
  ComScope com;
  ComPtr<IFilterMapper2> mapper;
  if (SUCCEEDED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                 mapper.PutVoid())))
    mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *kServedFilter.clsid);
}

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid != *kServedFilter.clsid) return CLASS_E_CLASSNOTAVAILABLE;
  // The factory starts with one reference, held here. A successful query adds the caller's, so
  // Release leaves 1; after a failed query Release reaches 0 and deletes the factory.
  auto* f = new (std::nothrow) Factory;
  if (!f) return E_OUTOFMEMORY;
  HRESULT hr = f->QueryInterface(riid, ppv);
  f->Release();
  return hr;
}

STDAPI DllCanUnloadNow() { return ModuleInUse() ? S_FALSE : S_OK; }

STDAPI DllRegisterServer() {
  try {
    const std::wstring path = OwnPath();
    if (path.empty()) return SELFREG_E_CLASS;
    HRESULT hr = WriteClassKeys(path);
    if (SUCCEEDED(hr)) hr = RegisterWithMapper();
    if (FAILED(hr)) RemoveClassKeys();  // half a registration would look like a filter that fails to load
    return hr;
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

// The results of the two removals are not looked at, so unregistering a filter that was not
// registered also returns S_OK.
STDAPI DllUnregisterServer() {
  try {
    UnregisterWithMapper();
    RemoveClassKeys();
    return S_OK;
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}
