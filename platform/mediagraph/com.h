// The component-object basics the media graph is built on: identifiers,
// result codes, reference counting, interface queries and object creation.
#pragma once

#if defined(_WIN32)
// Windows has the real thing; this maps the layer's names onto it.
#include "platform/mediagraph/win32/com.h"
#else

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

// Calling convention of interface methods, and wide literals of the
// layer's character type.
#define MG_COMCALL
#define MG_TEXT(s) u##s

namespace mg {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using LONGLONG = std::int64_t;
using LONG_PTR = std::intptr_t;
using BOOL = int;
using WCHAR = char16_t;
using LPCWSTR = const char16_t*;
using WString = std::u16string;

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;
using REFGUID = const GUID&;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string GuidToString(const GUID& g);
std::optional<GUID> GuidFromString(std::string_view text);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT MakeHr(std::uint32_t v) { return static_cast<HRESULT>(v); }
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t code) {
  return code == 0 ? 0 : MakeHr((code & 0xFFFFu) | 0x80070000u);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHr(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHr(0x80004003);
inline constexpr HRESULT E_ABORT = MakeHr(0x80004004);
inline constexpr HRESULT E_FAIL = MakeHr(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHr(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHr(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHr(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHr(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHr(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeHr(0x800401F0);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHr(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHr(0x800401F9);
inline constexpr HRESULT SELFREG_E_CLASS = MakeHr(0x80040201);

// Win32 error codes that file operations report (as HRESULT_FROM_WIN32).
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_WRITE_FAULT = 29;
inline constexpr std::uint32_t ERROR_READ_FAULT = 30;
inline constexpr std::uint32_t ERROR_HANDLE_EOF = 38;
inline constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
inline constexpr std::uint32_t ERROR_DISK_FULL = 112;
inline constexpr std::uint32_t ERROR_INVALID_NAME = 123;
inline constexpr std::uint32_t ERROR_FILE_TOO_LARGE = 223;

// The errno of a failed file call as an HRESULT.
HRESULT HresultFromErrno(int err);

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;

// Class contexts; every object of this layer lives in-process.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

// Initialisation is counted per thread; object creation needs it.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// Creates an object by class identifier: the system filters directly, any
// other class through the module named in the per-user registration file.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);

// Task memory: blocks that one module allocates and another frees.
void* CoTaskMemAlloc(std::size_t n);
void CoTaskMemFree(void* p);

// The entry points that a class module exports.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllRegisterServerFn = HRESULT (*)();

// Reference count of an object made by this layer; the object deletes
// itself at zero.
class RefCount {
 public:
  ULONG Add() { return ++n_; }
  // True when the count reached zero.
  bool Drop(ULONG* left) {
    *left = --n_;
    return *left == 0;
  }

 private:
  std::atomic<ULONG> n_{1};
};

#define MG_REFCOUNTED_OBJECT                    \
  ULONG AddRef() override { return refs_.Add(); } \
  ULONG Release() override {                    \
    ULONG left;                                 \
    if (refs_.Drop(&left)) delete this;         \
    return left;                                \
  }                                             \
  ::mg::RefCount refs_

}  // namespace mg

#include "platform/mediagraph/com_ptr.h"

#endif  // _WIN32
