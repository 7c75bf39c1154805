// The layer's component-object names on Windows: the platform's own COM.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#define MG_COMCALL STDMETHODCALLTYPE
// The paste happens before the argument is expanded, so it must be a literal: a macro name would
// turn into another identifier.
#define MG_TEXT(s) L##s

namespace mg {

using ::BOOL;
using ::BYTE;
using ::CLSID;
using ::DWORD;
using ::GUID;
using ::HRESULT;
using ::IID;
using ::LONG;
using ::LONG_PTR;
using ::LONGLONG;
using ::LPCWSTR;
using ::ULONG;
using ::WCHAR;
using ::WORD;
// REFIID, REFCLSID and REFGUID are macros here: use them unqualified.
using WString = std::wstring;

using ::IClassFactory;
using ::IUnknown;

using ::CoCreateInstance;
using ::CoInitialize;
using ::CoTaskMemAlloc;
using ::CoTaskMemFree;
using ::CoUninitialize;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string GuidToString(const GUID& g);
std::optional<GUID> GuidFromString(std::string_view text);

// Objects of a module count towards DllCanUnloadNow while they live.
void ModuleObjectAdded();
void ModuleObjectRemoved();
void ModuleLock(bool lock);
bool ModuleInUse();

// Starts at one, the creator's own reference. As a member it also ties the object to the module's
// count for exactly as long as the object lives; a copy would be removed without having been
// added, hence no copying.
class RefCount {
 public:
  RefCount() { ModuleObjectAdded(); }
  ~RefCount() { ModuleObjectRemoved(); }
  RefCount(const RefCount&) = delete;
  RefCount& operator=(const RefCount&) = delete;
  ULONG Add() { return ++n_; }
  // Hands back the value of this very decrement. Reading the count again later could touch an
  // object that another thread has already deleted.
  bool Drop(ULONG* left) {
    *left = --n_;
    return *left == 0;
  }

 private:
  std::atomic<ULONG> n_{1};
};

// The result sits in a local because refs_ is gone after the delete. A class that is derived from
// needs a virtual destructor.
#define MG_REFCOUNTED_OBJECT                                         \
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.Add(); } \
  ULONG STDMETHODCALLTYPE Release() override {                      \
    ULONG left;                                                      \
    if (refs_.Drop(&left)) delete this;                              \
    return left;                                                     \
  }                                                                  \
  ::mg::RefCount refs_

}  // namespace mg

#include "platform/mediagraph/com_ptr.h"
