// What a filter module serves through its in-process class server: one
// filter class, its name and the pin types it is registered with.
#pragma once

#include "platform/mediagraph/dshow.h"

namespace mg {

struct ServedPin {
  bool output;
  const GUID* majorType;
  const GUID* subType;
};

struct ServedFilter {
  const CLSID* clsid;
  const WCHAR* name;
  HRESULT (*create)(REFIID riid, void** ppv);
  DWORD merit;
  const ServedPin* pins;
  unsigned pinCount;
};

// Defined by the module; the class server's entry points serve it.
extern const ServedFilter kServedFilter;

}  // namespace mg
