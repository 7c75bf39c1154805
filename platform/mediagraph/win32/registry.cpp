/*
 * Finds the module registered for a COM class by reading the default value under its
 * InprocServer32 key; a failure at either step gives none.
 */
#include "platform/mediagraph/registry.h"

#include <vector>

#include "platform/text.h"

namespace mg {

std::optional<std::string> RegisteredModule(REFCLSID clsid) {
  wchar_t text[40];
  if (StringFromGUID2(clsid, text, 40) == 0) return std::nullopt;
  const std::wstring key = std::wstring(L"CLSID\\") + text + L"\\InprocServer32";
  std::vector<wchar_t> value(1024);
  for (;;) {
    // Set again on each pass, since the call overwrites it with a size.
    DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    const LSTATUS st = RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &bytes);
    // The buffer doubles from 1024 up to 32768 characters; a value too long even for that counts
    // as a failure.
    if (st == ERROR_MORE_DATA && value.size() < 32768) {
      value.resize(value.size() * 2);
      continue;
    }
    if (st != ERROR_SUCCESS) return std::nullopt;
    const std::wstring path(value.data());
    return plat::PathFromWide(std::u16string(path.begin(), path.end()));
  }
}

}  // namespace mg
