// Ctrl-C, Ctrl-Break and closing the console through a console control
// handler, which Windows runs on a thread of its own.
#include "platform/interrupts.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

#include "platform/common/interrupt_slots.h"
#include "platform/win32/win_strings.h"

namespace plat {

namespace {

void RemovePath(const char* path) {
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(win::Wide(path)), ec);
}

BOOL WINAPI OnInterrupt(DWORD) {
  if (interrupt_slots::HoldArrived()) return TRUE;  // handled: the held section decides
  interrupt_slots::RemoveRegistered(RemovePath);
  ExitProcess(kInterruptedStatus);
}

}  // namespace

void interrupt_slots::InstallHandler() { SetConsoleCtrlHandler(OnInterrupt, TRUE); }

}  // namespace plat
