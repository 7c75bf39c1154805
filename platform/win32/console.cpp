/*
 * Carries UTF-8 text between the program and its console, and can silence a descriptor for a
 * while. Output is routed by the handle behind a stream: a console gets UTF-16 through
 * WriteConsoleW, while files and pipes get the bytes as they are.
 */
#include "platform/console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>

#include "platform/text.h"

namespace plat {
namespace {

HANDLE HandleOf(std::FILE* stream) {
  const int fd = stream ? _fileno(stream) : -1;
  if (fd < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

struct LocalFreer {
  void operator()(wchar_t** p) const { LocalFree(p); }
};

}  // namespace

// Splits the system's UTF-16 command line, since argv has already been through the ANSI code page
// and may have lost characters. argv serves only when that split fails.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int n = 0;
  std::unique_ptr<wchar_t*, LocalFreer> wide(CommandLineToArgvW(GetCommandLineW(), &n));
  std::vector<std::string> args;
  if (!wide || n < 1) {
    for (int i = 0; i < argc && argv && argv[i]; ++i) args.push_back(WideToUtf8(NarrowToWide(argv[i])));
    return args;
  }
  for (int i = 0; i < n; ++i) args.push_back(WideToUtf8(WideFromPtr(wide.get()[i])));
  return args;
}

TextSink SinkOf(std::FILE* stream) { return IsConsole(HandleOf(stream)) ? TextSink::kConsole : TextSink::kBytes; }

void WriteText(std::FILE* stream, std::string_view utf8) {
  // WriteConsoleW bypasses the stream's buffer, so text already waiting there must go out first to
  // keep its place.
  std::fflush(stream);
  const HANDLE h = HandleOf(stream);
  if (IsConsole(h)) {
    const std::wstring w = HostWide(Utf8ToWide(utf8));
    const wchar_t* p = w.data();
    std::size_t left = w.size();
    while (left > 0) {
      DWORD done = 0;
      DWORD chunk = static_cast<DWORD>(left < 8192 ? left : 8192);
      // A pair of surrogates stays in one call.
      if (chunk < left && p[chunk - 1] >= 0xD800 && p[chunk - 1] <= 0xDBFF) --chunk;
      // Stopping when nothing was written keeps the loop from running forever.
      if (!WriteConsoleW(h, p, chunk, &done, nullptr) || done == 0) break;
      p += done;
      left -= done;
    }
    return;
  }
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  std::fflush(stream);
}

// Flushing first sends text buffered so far to the old target. If the copy or NUL cannot be had,
// the descriptor stays as it was.
ParkedStream::ParkedStream(int fd) : fd_(fd) {
  std::fflush(stdout);
  std::fflush(stderr);
  saved_ = _dup(fd);
  const int null = _open("NUL", _O_WRONLY | _O_BINARY | _O_NOINHERIT);
  if (saved_ < 0 || null < 0) {
    if (null >= 0) _close(null);
    return;
  }
  _dup2(null, fd);
  _close(null);
}

ParkedStream::~ParkedStream() {
  if (saved_ < 0) return;
  // Text buffered while parked must still go to NUL, so the flush comes before the descriptor is
  // restored.
  std::fflush(stdout);
  std::fflush(stderr);
  _dup2(saved_, fd_);
  _close(saved_);
}

}  // namespace plat
