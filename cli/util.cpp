/*
 * Common services for the commands: number parsing, console text, progress, path conversion and
 * checks of input files and the flash image. Messages and progress bars share one status line on
 * standard error, whose open flag is guarded by a mutex, so a message first closes a half-drawn
 * bar. AttachImage stores the user's wording of the image and exports its absolute path through
 * the environment. It has to run before ImageText and CheckImage if the image option is to be
 * seen, since those read back that stored text and FWPORT_IMAGE.
 */
#include "cli/util.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/text.h"

namespace cli {

std::optional<long long> ParseInt(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // strtoll needs a terminated string, which a string_view does not promise, hence the copy.
  std::string s(text);
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a stale value would reject
  // good input.
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  // The end pointer must reach the end of the copy: "12x" stops after two characters and is
  // refused, and so is text with a NUL inside. A number beyond long long sets errno.
  if (errno != 0 || end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

namespace {
// Formats in two passes, one to measure and one to write. The measuring pass uses up its va_list,
// so it works on a copy. For "%d" with 42 it returns 2, the buffer gets 3 bytes for the
// terminator, and the final resize drops that byte again. A format error or an empty result gives
// an empty string.
std::string Format(const char* format, std::va_list args) {
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (n <= 0) return {};
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(n));
  return text;
}
}  // namespace

void Print(std::string_view utf8) { plat::WriteText(stdout, utf8); }

void Printf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  plat::WriteText(stdout, text);
}

void Fprintf(std::FILE* stream, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  plat::WriteText(stream, text);
}

int Fail(const std::string& message) {
  EndStatusLine();
  plat::WriteText(stderr, "taledeck: " + message + "\n");
  return 1;
}

int UsageError(const std::string& command, const std::string& message) {
  EndStatusLine();
  const std::string name = command.empty() ? "taledeck" : "taledeck " + command;
  plat::WriteText(stderr, name + ": " + message + " (see '" + name + " --help')\n");
  return 2;
}

namespace {
// A program that runs the host (the web page's worker) names a pipe here
// and reads "LABEL<TAB>PERCENT" lines from it.
const plat::InheritedPipe& ProgressPipe() {
  // The static is built at the first call, so the variable is looked up once and all bars share
  // one pipe.
  static const plat::InheritedPipe pipe("TALEDECK_PROGRESS_FD");
  return pipe;
}
}  // namespace

// Whether standard error is a terminal is decided once, here; the pipe gets its lines either way.
ProgressBar::ProgressBar(std::string label) : label_(std::move(label)), active_(::isatty(2) != 0) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(double fraction) {
  if (fraction < 0) fraction = 0;
  if (fraction > 1) fraction = 1;
  // Adding 0.5 rounds to the nearest percent: 0.426 gives 43.1, cut to 43.
  int percent = static_cast<int>(fraction * 100.0 + 0.5);
  // Callers may update far more often than the percent changes; repeats reach neither the pipe nor
  // the terminal. As last_ starts at -1, a first 0% still gets through.
  if (percent == last_) return;
  last_ = percent;
  if (ProgressPipe().valid()) ProgressPipe().Write(label_ + "\t" + std::to_string(percent) + "\n");
  if (!active_) return;
  constexpr int kWidth = 30;
  // Integer division rounds down, so the bar is full only at 100%: 43% fills 43 * 30 / 100 = 12
  // cells and leaves 18 dashes.
  int filled = percent * kWidth / 100;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '-');
  char tail[8];
  std::snprintf(tail, sizeof tail, "%3d%%", percent);
  DrawStatusLine(label_ + " [" + bar + "] " + tail);
}

void ProgressLine(const std::string& label, int percent) {
  if (ProgressPipe().valid()) ProgressPipe().Write(label + "\t" + std::to_string(percent) + "\n");
}

// Clearing active_ makes a second call harmless, so the destructor can follow an explicit Finish.
// Updates after it still go to the pipe but draw nothing.
void ProgressBar::Finish() {
  if (!active_) return;
  // A bar that never got an update has drawn nothing and has no line to end.
  if (last_ >= 0) EndStatusLine();
  active_ = false;
}

namespace {

std::mutex& StatusLineMutex() {
  static std::mutex m;
  return m;
}
bool g_statusLineOpen = false;

}  // namespace

void DrawStatusLine(const std::string& text) {
  std::lock_guard lock(StatusLineMutex());
  // The carriage return goes back to column 0 without erasing, so a shorter text would leave the
  // tail of a longer one. The bar avoids this with a fixed width and a padded percent.
  plat::WriteText(stderr, "\r" + text);
  g_statusLineOpen = true;
}

void EndStatusLine() {
  std::lock_guard lock(StatusLineMutex());
  // Without an open line there is nothing to end, so callers can call this before any message
  // without adding blank lines.
  if (!g_statusLineOpen) return;
  std::fputc('\n', stderr);
  std::fflush(stderr);
  g_statusLineOpen = false;
}

void Note(const std::string& text) {
  EndStatusLine();
  plat::WriteText(stderr, "taledeck: note: " + text + "\n");
}

void Warn(const std::string& text) {
  EndStatusLine();
  plat::WriteText(stderr, "taledeck: warning: " + text + "\n");
}

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  // The bytes are taken as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and fall
  // into the control character branch. They are copied unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

std::u16string Wide(std::string_view text) { return plat::Utf8ToWide(text); }
std::string Utf8(std::u16string_view wide) { return plat::WideToUtf8(wide); }
std::basic_string<TDWCHAR> HostPath(std::string_view path) { return plat::HostWide(plat::WideFromPath(path)); }

std::filesystem::path FsPath(std::string_view utf8) {
  // A char8_t string makes std::filesystem read the bytes as UTF-8 on every platform.
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::optional<std::string> CodecPath(const std::string& path) { return plat::NarrowFromPath(path); }

int FailCodecPath(const std::string& path) {
  return Fail(path + ": the codec libraries take paths in the ANSI code page (" + plat::NarrowEncodingName() +
              "), which lacks characters of this name; rename the file or its folder");
}

namespace {

// Commands change the current directory (the story library stages its
// copies there): the player's paths must not depend on it.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  const auto full = std::filesystem::absolute(FsPath(path), ec);
  // If the path cannot be resolved, the caller gets its text back unchanged.
  return ec ? path : PathText(full);
}

}  // namespace

std::optional<std::string> WriteFileOrError(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  if (plat::WriteWholeFile(path, bytes.data(), bytes.size())) return std::nullopt;
  // The reason is the platform layer's last error, so no other platform call may come between the
  // failed write and this line.
  return "cannot write " + path + ": " + plat::LastErrorText();
}

std::string WriteFailureReason(const std::string& path) {
  const auto reason = plat::WriteProbe(path);
  return reason ? "; cannot write " + path + ": " + *reason : std::string();
}

namespace {
std::string g_imageText;
}  // namespace

void AttachImage(const Options& options) {
  // The user's spelling is kept for messages, while the environment gets the absolute path that
  // survives a change of folder.
  g_imageText = options.image;
  if (!options.image.empty()) plat::SetEnv("FWPORT_IMAGE", Absolute(options.image).c_str());
  if (const auto log = plat::GetEnv("FWPORT_LOG"); log && !log->empty()) plat::SetEnv("FWPORT_LOG", Absolute(*log).c_str());
  if (const auto state = plat::GetEnv("TALEDECK_STATE_DIR"); state && !state->empty())
    plat::SetEnv("TALEDECK_STATE_DIR", Absolute(*state).c_str());
}

std::string ImageText() {
  if (!g_imageText.empty()) return g_imageText;
  return plat::GetEnv("FWPORT_IMAGE").value_or(std::string());
}

// Runs from the cheapest question to the most specific and stops at the first problem: presence,
// status error, folder, readability, size, and for a change also writability. Messages show the
// user's spelling, while the checks use the path from the environment.
ImageCheck CheckImage(bool change) {
  ImageCheck c;
  const std::string shown = ImageText();
  const std::string path = plat::GetEnv("FWPORT_IMAGE").value_or(std::string());
  std::error_code ec;
  const auto status = std::filesystem::status(FsPath(path), ec);
  // Tested before ec, because a missing file may set the error code as well and would then be
  // reported as unreadable instead of not attached.
  if (path.empty() || status.type() == std::filesystem::file_type::not_found) {
    c.attached = false;
    c.error = "no player attached: there is no flash image at " + (shown.empty() ? std::string("--image") : shown) +
              " (see --image; 'taledeck flash create' makes one)";
    return c;
  }
  if (ec) {
    c.error = "cannot read the image " + shown + ": " + ec.message();
    return c;
  }
  if (std::filesystem::is_directory(status)) {
    c.error = "the image " + shown + " is a folder, not a flash image";
    return c;
  }
  if (!plat::File::Open(path, plat::File::Mode::kRead)) {
    c.error = "cannot read the image " + shown + ": " + plat::LastErrorText();
    return c;
  }
  constexpr std::int64_t k8M = 8 << 20, k16M = 16 << 20;
  // A size that cannot be read becomes -1, which matches neither allowed size and is refused
  // below.
  const std::int64_t size = plat::FileSize(path).value_or(-1);
  if (size != k8M && size != k16M) {
    c.error = "the image " + shown + " is " + std::to_string(size) +
              " bytes; a player image is 8 MiB (8388608) or 16 MiB (16777216) bytes";
    return c;
  }
  if (!change) return c;
  if (plat::IsReadOnly(path)) {
    c.error = "the image " + shown + " is read-only; nothing was changed";
  } else if (!plat::File::Open(path, plat::File::Mode::kReadWrite)) {
    c.error = "the image " + shown + " is read-only (" + plat::LastErrorText() + "); nothing was changed";
  }
  return c;
}

// Goes from the general to the particular so that the message names the real cause: a folder is
// told apart before the open, whose error would be less clear.
std::optional<std::string> InputFileProblem(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(FsPath(path), ec);
  if (status.type() == std::filesystem::file_type::not_found)
    return "cannot read " + path + ": " + (ec ? ec.message() : std::string("No such file or directory"));
  if (ec) return "cannot read " + path + ": " + ec.message();
  if (std::filesystem::is_directory(status)) return path + " is a folder, not a file";
  if (!plat::File::Open(path, plat::File::Mode::kRead)) return "cannot read " + path + ": " + plat::LastErrorText();
  // A size that cannot be read counts as 0 and is reported as empty.
  if (plat::FileSize(path).value_or(0) == 0) return path + " is empty";
  return std::nullopt;
}

}  // namespace cli
