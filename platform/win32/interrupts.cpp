// Ctrl-C, Ctrl-Break and closing the console through a console control
// handler, which Windows runs on a thread of its own.
#include "platform/interrupts.h"

#include <windows.h>

#include <cstdint>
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

void StopChild(long long id) { TerminateProcess(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(id)), kInterruptedStatus); }

void ReapChild(long long id) { WaitForSingleObject(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(id)), 10000); }

void Pause() { Sleep(10); }

BOOL WINAPI OnInterrupt(DWORD) {
  if (interrupt_slots::HoldArrived()) return TRUE;  // handled: the held section decides
  // The children work in the registered folders and hold their files open:
  // they go first.
  interrupt_slots::StopChildren(StopChild, ReapChild, Pause);
  interrupt_slots::RemoveRegistered(RemovePath);
  ExitProcess(kInterruptedStatus);
}

}  // namespace

void interrupt_slots::InstallHandler() { SetConsoleCtrlHandler(OnInterrupt, TRUE); }

}  // namespace plat
