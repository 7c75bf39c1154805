/*
 * Starts programs through the shell, asking for a hidden window, and empties the calling thread's
 * message queue.
 */
#include "platform/shell.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/text.h"

namespace plat {

// The shell's own answer: above 32 when the program started.
int StartProgram(std::u16string_view program, std::u16string_view parameters, const void*) {
  const std::wstring file = HostWide(program), params = HostWide(parameters);
  HINSTANCE r = ShellExecuteW(nullptr, L"open", file.c_str(), params.c_str(), nullptr, SW_HIDE);
  return static_cast<int>(reinterpret_cast<INT_PTR>(r));
}

// PeekMessageW does not wait, so the loop ends as soon as the queue is empty.
void DispatchThreadMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace plat
