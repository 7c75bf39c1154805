// Child processes through CreateProcessW with pipes (no shell), and the
// stop signals through the console's control handler.
#include "platform/process.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/common/interrupt_slots.h"
#include "platform/system.h"
#include "platform/win32/command_line.h"
#include "platform/win32/win_strings.h"

namespace plat {

namespace {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { Close(); }
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      Close();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  HANDLE release() { return std::exchange(h_, nullptr); }
  explicit operator bool() const { return h_ != nullptr; }
  void Close() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// A pipe whose writing end alone goes to the child.
struct Pipe {
  Handle read, write;
  bool Open() {
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, nullptr, 0)) return false;
    read = Handle(r);
    write = Handle(w);
    return true;
  }
};

// Handles are made inheritable only inside this lock, and closed again
// before it is left: two children started at once never get each other's
// pipes (a pipe held open by a stranger would never end).
std::mutex& SpawnMutex() {
  static std::mutex m;
  return m;
}

void Inheritable(HANDLE h, bool on) {
  if (h) SetHandleInformation(h, HANDLE_FLAG_INHERIT, on ? HANDLE_FLAG_INHERIT : 0);
}

Handle NullDevice(DWORD access) {
  return Handle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
}

// One argument as CommandLineToArgvW (and the C runtime) reads it back:
// backslashes count only before a quote.
std::wstring QuotedArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

// The program's name is read by other rules: up to the next quote when it
// starts with one, with no escapes; so a name holding a quote has no form.
bool win::CommandLineOf(const std::vector<std::string>& argv, std::wstring* line) {
  line->clear();
  if (argv.empty()) return false;
  const std::wstring program = win::Wide(argv[0]);
  if (program.empty() || program.find(L'"') != std::wstring::npos) return false;
  *line = program.find_first_of(L" \t") == std::wstring::npos ? program : L"\"" + program + L"\"";
  for (std::size_t i = 1; i < argv.size(); ++i) *line += L" " + QuotedArgument(win::Wide(argv[i]));
  return true;
}

namespace {

struct NoCase {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
      return std::towupper(x) < std::towupper(y);
    });
  }
};

// This process's environment with `extra` added or replaced, as the block
// CreateProcessW takes (names compared without case, sorted).
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::map<std::wstring, std::wstring, NoCase> vars;
  std::vector<std::wstring> drives;  // "=C:=C:\..." entries keep their place first
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
      const std::wstring entry(p);
      const auto eq = entry.find(L'=', 1);
      if (entry.front() == L'=') drives.push_back(entry);
      else if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(env);
  }
  for (const auto& [k, v] : extra) vars[win::Wide(k)] = win::Wide(v);
  std::wstring block;
  for (const auto& d : drives) block += d + L'\0';
  for (const auto& [k, v] : vars) block += k + L"=" + v + L'\0';
  block.push_back(L'\0');
  return block;
}

// Reads a pipe to its end on a thread of its own.
class Drain {
 public:
  Drain(HANDLE h, std::string* into) : thread_([h, into] {
      std::array<char, 4096> buf;
      DWORD n = 0;
      while (ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr) && n > 0) into->append(buf.data(), n);
    }) {}
  ~Drain() { thread_.join(); }
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;

 private:
  std::thread thread_;
};

}  // namespace

struct LaterInputAccess {
  static HANDLE TakeRead(LaterInput& in) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(std::exchange(in.read_, -1)));
  }
};

namespace {

long long HandleValue(HANDLE h) { return static_cast<long long>(reinterpret_cast<std::intptr_t>(h)); }
HANDLE HandleOf(long long v) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(v)); }

}  // namespace

LaterInput::LaterInput() {
  HANDLE r = nullptr, w = nullptr;
  // Room for a job's words: Send does not wait for the child to read.
  if (!CreatePipe(&r, &w, nullptr, 64 * 1024)) return;
  read_ = HandleValue(r);
  write_ = HandleValue(w);
}

LaterInput::~LaterInput() {
  End();
  if (read_ != -1) CloseHandle(HandleOf(read_));
}

bool LaterInput::Send(std::string_view bytes) {
  bool ok = write_ != -1;
  while (ok && !bytes.empty()) {
    DWORD n = 0;
    ok = WriteFile(HandleOf(write_), bytes.data(), static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20)), &n,
                   nullptr) &&
         n > 0;
    if (ok) bytes.remove_prefix(n);
  }
  End();
  return ok;
}

void LaterInput::End() {
  if (write_ != -1) CloseHandle(HandleOf(write_));
  write_ = -1;
}

std::string ReadStandardInput() {
  std::string all;
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (!in || in == INVALID_HANDLE_VALUE) return all;
  std::array<char, 4096> buf;
  DWORD n = 0;
  while (ReadFile(in, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr) && n > 0) all.append(buf.data(), n);
  return all;
}

std::string SelfExecutable() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return win::Path(std::wstring_view(buf.data(), n));
    if (buf.size() > 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

ProgramResult RunProgram(const ProgramRun& run) {
  ProgramResult result;
  std::wstring line;
  if (!win::CommandLineOf(run.argv, &line)) return result;
  Pipe out, err, lines;
  if (!out.Open() || !err.Open() || (run.onLine && !lines.Open())) return result;
  Handle in(run.input ? LaterInputAccess::TakeRead(*run.input) : NullDevice(GENERIC_READ).release());
  if (!in) return result;
  auto extra = run.env;
  if (run.onLine)
    extra.emplace_back(run.lineFdVar, std::to_string(reinterpret_cast<std::uintptr_t>(lines.write.get())));
  std::wstring env = EnvironmentBlock(extra);
  const std::wstring program = win::Wide(run.argv[0]);
  const std::wstring cwd = win::Wide(run.cwd);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in.get();
  si.hStdOutput = out.write.get();
  si.hStdError = err.write.get();
  PROCESS_INFORMATION pi{};
  BOOL started = FALSE;
  {
    std::lock_guard lock(SpawnMutex());
    for (HANDLE h : {in.get(), out.write.get(), err.write.get(), lines.write.get()}) Inheritable(h, true);
    // A path is started as named; a bare name is searched for as the
    // system does.
    const bool path = program.find_first_of(L"\\/:") != std::wstring::npos;
    // No console of its own (nor a window); out of reach of our Ctrl-C
    // unless it is to stop together with us.
    const DWORD group = run.sameGroup ? 0 : CREATE_NEW_PROCESS_GROUP;
    // An interrupt stops the child with us (it waits for the registration).
    interrupt_slots::StartingChild();
    started = CreateProcessW(path ? program.c_str() : nullptr, line.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT | group | CREATE_NO_WINDOW, env.data(),
                             cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    interrupt_slots::StartedChild(started ? static_cast<long long>(reinterpret_cast<std::intptr_t>(pi.hProcess)) : -1);
    in.Close();
    out.write.Close();
    err.write.Close();
    lines.write.Close();
  }
  if (!started) return result;
  result.started = true;
  Handle process(pi.hProcess);
  CloseHandle(pi.hThread);
  if (run.onStarted) run.onStarted();
  {
    Drain outDrain(out.read.get(), &result.out);
    Drain errDrain(err.read.get(), &result.err);
    if (lines.read) {
      std::string pending;
      std::array<char, 1024> buf;
      DWORD n = 0;
      while (ReadFile(lines.read.get(), buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr) && n > 0) {
        pending.append(buf.data(), n);
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
          std::string one = pending.substr(0, nl);
          if (!one.empty() && one.back() == '\r') one.pop_back();
          run.onLine(one);
          pending.erase(0, nl + 1);
        }
      }
    }
  }
  WaitForSingleObject(process.get(), INFINITE);
  // An interrupt that is stopping it ends the process and uses the handle.
  if (!interrupt_slots::ForgetChild(static_cast<long long>(reinterpret_cast<std::intptr_t>(process.get()))))
    for (;;) Sleep(INFINITE);
  DWORD code = 0;
  result.exitCode = GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : -1;
  return result;
}

bool StartDetached(const std::vector<std::string>& argv) {
  std::wstring line;
  if (!win::CommandLineOf(argv, &line)) return false;
  Handle in = NullDevice(GENERIC_READ), out = NullDevice(GENERIC_WRITE);
  if (!in || !out) return false;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in.get();
  si.hStdOutput = out.get();
  si.hStdError = out.get();
  PROCESS_INFORMATION pi{};
  std::lock_guard lock(SpawnMutex());
  Inheritable(in.get(), true);
  Inheritable(out.get(), true);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP,
                      nullptr, nullptr, &si, &pi))
    return false;
  // Nothing waits for it: its handles go at once.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

bool OpenInBrowser(const std::string& url) {
  const std::wstring target = win::Wide(url);
  const HINSTANCE r = ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(r) > 32;
}

InheritedPipe::InheritedPipe(const char* var) {
  const auto value = var ? GetEnv(var) : std::nullopt;
  if (!value || value->empty()) return;
  const char* v = value->c_str();
  char* end = nullptr;
  const unsigned long long n = std::strtoull(v, &end, 10);
  if (*end != '\0' || n == 0) return;
  const HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(n));
  // The standard streams are no progress pipe, nor is a handle that is not
  // a pipe at all (a stale number in a copied environment).
  for (DWORD s : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
    if (GetStdHandle(s) == h) return;
  if (GetFileType(h) != FILE_TYPE_PIPE) return;
  id_ = static_cast<long long>(n);
  valid_ = true;
}

void InheritedPipe::Write(std::string_view text) const {
  if (!valid_) return;
  const HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(id_));
  while (!text.empty()) {
    DWORD done = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 16));
    if (!WriteFile(h, text.data(), chunk, &done, nullptr) || done == 0) return;
    text.remove_prefix(done);
  }
}

namespace {

// The first stop that came, for Wait(); the event wakes it.
HANDLE g_stopEvent = nullptr;
volatile LONG g_stopSignal = 0;

BOOL WINAPI OnConsoleControl(DWORD type) {
  const LONG sig = type == CTRL_C_EVENT ? SIGINT : SIGTERM;
  InterlockedCompareExchange(&g_stopSignal, sig, 0);
  if (g_stopEvent) SetEvent(g_stopEvent);
  return TRUE;
}

}  // namespace

StopSignals::StopSignals() {
  if (!g_stopEvent) g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

// The handler stays: a second Ctrl-C while the program winds down must not
// cut what it is finishing.
StopSignals::~StopSignals() = default;

int StopSignals::Wait() {
  if (!g_stopEvent) return SIGTERM;
  WaitForSingleObject(g_stopEvent, INFINITE);
  const LONG sig = g_stopSignal;
  return sig ? static_cast<int>(sig) : SIGTERM;
}

void StopSignals::Raise() {
  InterlockedCompareExchange(&g_stopSignal, SIGTERM, 0);
  if (g_stopEvent) SetEvent(g_stopEvent);
}

}  // namespace plat
