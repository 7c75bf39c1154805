/*
 * Windows side of the test helpers: it makes scratch folders, runs child programs with their
 * output redirected, and looks up or unloads modules. Both RunProgram overloads turn argv into one
 * command line, hand the child inheritable handles and end in Finish, which waits and closes the
 * process handles. The single-output form drains a pipe while the child runs. The two-output form
 * sends each wanted stream to a file in a folder from MakeTempFolder and reads it back after the
 * child's end.
 */
#include "platform/testing/test_support.h"

#include <windows.h>

#include <atomic>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/win32/command_line.h"
#include "platform/win32/win_strings.h"

namespace plat::testing {
namespace {

}  // namespace

std::string MakeTempFolder(std::string_view prefix) {
  static std::atomic<unsigned> counter{0};
  const std::string base = TempFolder() + std::string(prefix) + std::to_string(GetCurrentProcessId()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    // With prefix "td_run_", process 1234, counter 0 and tick count 5678901 the name ends in
    // "td_run_1234-0-78901".
    const std::string path = base + std::to_string(counter++) + "-" + std::to_string(GetTickCount() % 100000);
    if (CreateDirectoryW(win::Wide(path).c_str(), nullptr)) return path;
    // CreateDirectoryW fails on an existing name, so success means the folder is new and empty.
    // Only a name clash is worth another try.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return {};
}

namespace {

// Waits for a started process; its exit code, or -1.
int Finish(const PROCESS_INFORMATION& pi) {
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  const BOOL got = GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // Codes above 0x7FFFFFFF turn negative: 0xC0000005 comes back as -1073741819.
  return got ? static_cast<int>(code) : -1;
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return -1;
  std::wstring line;
  if (!win::CommandLineOf(argv, &line)) return -1;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (output) {
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
    // CreatePipe made both ends inheritable; the child should get the writing end only.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  } else {
    writeEnd = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, hence the string's own buffer. Handle
  // inheritance must be TRUE for the redirected handles to reach the child.
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  // While our copy of the writing end is open, the read loop below would never see the end of the
  // pipe.
  if (writeEnd && writeEnd != INVALID_HANDLE_VALUE) CloseHandle(writeEnd);
  // Read before Finish: a child blocked on a full pipe would never exit.
  if (output) {
    if (started) {
      char buf[4096];
      DWORD n = 0;
      while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) output->append(buf, n);
    }
    CloseHandle(readEnd);
  }
  if (!started) return -1;
  return Finish(pi);
}

int RunProgram(const std::vector<std::string>& argv, std::string* out, std::string* err) {
  if (argv.empty()) return -1;
  // Each stream into a file of its own: two pipes would need reading both
  // at once.
  const std::string dir = MakeTempFolder("td_run_");
  if (dir.empty()) return -1;
  const std::string outPath = dir + "\\out", errPath = dir + "\\err";
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  auto sink = [&](const std::string& path, bool keep) {
    return CreateFileW(keep ? win::Wide(path).c_str() : L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, keep ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
  };
  HANDLE outHandle = sink(outPath, out != nullptr), errHandle = sink(errPath, err != nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = outHandle;
  si.hStdError = errHandle;
  PROCESS_INFORMATION pi{};
  std::wstring line;
  if (!win::CommandLineOf(argv, &line)) return -1;
  // If either handle could not be opened the child is not started, but the cleanup below still
  // runs.
  const BOOL started = outHandle != INVALID_HANDLE_VALUE && errHandle != INVALID_HANDLE_VALUE &&
                       CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  for (HANDLE h : {outHandle, errHandle})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  const int status = started ? Finish(pi) : -1;
  auto slurp = [](const std::string& path, std::string* to) {
    if (!to) return;
    // Replaces the caller's string, where the single-output form appends to it.
    if (auto bytes = ReadWholeFile(path)) to->assign(bytes->begin(), bytes->end());
    RemoveFile(path);
  };
  slurp(outPath, out);
  slurp(errPath, err);
  // Removes only an empty folder, so slurp has to delete the files first.
  RemoveDirectoryW(win::Wide(dir).c_str());
  return status;
}

void ForgetLoadedLibrary(const std::string& windowsName) {
  const std::wstring name = win::Wide(windowsName);
  // GetModuleHandleW adds no reference, so each pass drops one until the name is gone. The bound
  // ends the loop for a module that stays loaded regardless.
  for (int i = 0; i < 64; ++i) {
    HMODULE m = GetModuleHandleW(name.c_str());
    if (!m || !FreeLibrary(m)) break;
  }
}

bool HaveProgram(const std::string& name) {
  wchar_t found[MAX_PATH + 1];
  // ".exe" is added only when the name has no extension.
  return SearchPathW(nullptr, win::Wide(name).c_str(), L".exe", MAX_PATH + 1, found, nullptr) != 0;
}

std::string ExecutableName(std::string_view base) { return std::string(base) + ".exe"; }

}  // namespace plat::testing
