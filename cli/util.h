// Small pieces every command uses: numbers, errors, progress, JSON.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "platform/console.h"
#include "platform/wide_char.h"

namespace cli {

// Parses a whole decimal integer; nullopt on anything else.
std::optional<long long> ParseInt(std::string_view text);

// Result text through the console-aware writer (plat::WriteText): UTF-16 on
// a Windows console, the UTF-8 bytes anywhere else. Printf and Fprintf
// format as std::printf does.
#if defined(__clang__)
#define TD_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define TD_PRINTF_FORMAT(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#endif
void Print(std::string_view utf8);
void Printf(const char* format, ...) TD_PRINTF_FORMAT(1, 2);
void Fprintf(std::FILE* stream, const char* format, ...) TD_PRINTF_FORMAT(2, 3);

// Prints "taledeck: MESSAGE" on standard error; returns exit status 1.
int Fail(const std::string& message);
// Exit status 2 for usage errors, with a hint to --help (the host's own when
// `command` is empty).
int UsageError(const std::string& command, const std::string& message);

// "taledeck: note: TEXT" (an option moved or not used) and "taledeck:
// warning: TEXT" on standard error.
void Note(const std::string& text);
void Warn(const std::string& text);

// The one line of standard error that progress is drawn on: drawing
// rewrites it, ending it moves to a new line. Every message on standard
// error ends it first, so that no text shares a progress line.
void DrawStatusLine(const std::string& text);
void EndStatusLine();

// A progress bar on standard error, drawn only when it is a terminal.
class ProgressBar {
 public:
  explicit ProgressBar(std::string label);
  ~ProgressBar();
  void Update(double fraction);  // 0..1
  void Finish();

 private:
  std::string label_;
  bool active_;
  int last_ = -1;
};

// One LABEL<TAB>PERCENT line for the page's worker only, nothing on the
// terminal: a state such as waiting that has no bar of its own.
void ProgressLine(const std::string& label, int percent);

using plat::ParkedStream;

// JSON string literal with escapes.
std::string JsonString(std::string_view utf8);

// UTF-16 path / text helpers for the wide-string exports. Arguments, paths
// and printed text are UTF-8 inside the host on every platform.
std::u16string Wide(std::string_view text);
std::string Utf8(std::u16string_view wide);
// A path as the wide string of the story library's exports.
std::basic_string<TDWCHAR> HostPath(std::string_view path);
// std::filesystem paths from and to the host's UTF-8 strings: mingw's
// std::string conversions go through the ANSI code page, which drops every
// name outside it.
std::filesystem::path FsPath(std::string_view utf8);
std::string PathText(const std::filesystem::path& path);
// A path as the codec libraries' narrow exports (ORLA, Quarn, Toneshaper)
// take it: the ANSI code page on Windows, where a name outside it gives
// nullopt; FailCodecPath then says so in one line and returns 1.
std::optional<std::string> CodecPath(const std::string& path);
int FailCodecPath(const std::string& path);

// A process-wide object that is never destroyed: for loaded modules, whose
// unloading at exit would strand what their globals still hold.
template <class T>
T& Immortal() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* object = std::construct_at(reinterpret_cast<T*>(storage));
  return *object;
}

// Writes `bytes` to `path`; on failure "cannot write PATH: REASON".
std::optional<std::string> WriteFileOrError(const std::string& path, const std::vector<std::uint8_t>& bytes);
// After a library failed to write `path`: "; cannot write PATH: REASON"
// when writing there fails now, else empty.
std::string WriteFailureReason(const std::string& path);

// Sets FWPORT_IMAGE for the emulated player from the global options (and
// makes the paths of the environment absolute: commands change the current
// folder).
void AttachImage(const Options& options);

// The flash image as the user named it, for messages.
std::string ImageText();

// Whether the attached image can be used before a command touches the
// player: `attached` false when there is no image, else `error` names what
// is wrong with it (its size, a folder, unreadable; for a `change`, a
// read-only image). One look, before any work.
struct ImageCheck {
  bool attached = true;
  std::string error;  // empty: usable
  bool ok() const { return attached && error.empty(); }
};
ImageCheck CheckImage(bool change);

// Why `path` cannot be read as the input of a command: "cannot read PATH:
// REASON", "PATH is a folder, not a file", "PATH is empty"; nullopt when it
// is a readable file with bytes in it.
std::optional<std::string> InputFileProblem(const std::string& path);

}  // namespace cli
