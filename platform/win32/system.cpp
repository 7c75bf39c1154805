#include "platform/system.h"

#include <windows.h>

#include <vector>

#include "platform/text.h"

namespace plat {

// The process environment itself (not the C runtime's copy), so that every
// module of the process sees what another one set; values in UTF-8, the
// form of the project's paths.
std::optional<std::string> GetEnv(const char* name) {
  if (!name || !*name) return std::nullopt;
  const std::wstring wname = HostWide(Utf8ToWide(name));
  std::vector<wchar_t> buffer(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buffer.size()) return WideToUtf8(WideFromPtr(buffer.data()));
    buffer.resize(n);
  }
}

bool SetEnv(const char* name, const char* value) {
  if (!name || !*name) return false;
  const std::wstring wname = HostWide(Utf8ToWide(name));
  if (!value) return SetEnvironmentVariableW(wname.c_str(), nullptr) != 0;
  return SetEnvironmentVariableW(wname.c_str(), HostWide(Utf8ToWide(value)).c_str()) != 0;
}

long ProcessId() { return static_cast<long>(GetCurrentProcessId()); }

std::optional<unsigned long long> AvailableMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
  return status.ullAvailPhys;
}

unsigned ProcessorCount() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1;
}

bool ProcessRunning(long pid) {
  if (pid <= 0) return false;
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // A process that exists but may not be opened still runs.
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return running;
}

void DebugOutput(std::u16string_view text) { OutputDebugStringW(HostWide(text).c_str()); }

void DebugOutput(std::string_view utf8) { DebugOutput(Utf8ToWide(utf8)); }

int ShowMessageBox(std::u16string_view title, std::u16string_view text, MessageIcon icon) {
  const UINT style = icon == MessageIcon::kWarning ? MB_ICONWARNING : MB_OK;
  return MessageBoxW(nullptr, HostWide(text).c_str(), HostWide(title).c_str(), style);
}

}  // namespace plat
