/*
 * Turns a failed HRESULT into a line of debugger output, and a message code into a fixed message
 * box.
 */
#include "wavshift/trace.h"

#include <cstdio>
#include <string>

#include "platform/system.h"
#include "platform/text.h"

namespace wavshift {

// The compiler cannot check a format passed in at run time, so the caller must supply exactly one
// %x; E_FAIL then prints as 80004005.
void TraceFailure(const char* format, mg::HRESULT hr) {
  constexpr std::size_t kBufferChars = 1024;
  char line[kBufferChars];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // An overlong line is cut to 1023 characters plus the terminating zero.
  std::snprintf(line, sizeof line, format, static_cast<unsigned>(hr));
#pragma GCC diagnostic pop
  std::u16string text = plat::Utf8ToWide(line);
  if (text.size() > kBufferChars - 1) text.resize(kBufferChars - 1);
  plat::DebugOutput(text);
}

void ShowMessage(Message which) {
  switch (which) {
    case Message::kExtractFailed:
      plat::ShowMessageBox(u"Wavshift Error", u"Extract WavDest Resource Fail !!");
      break;
    case Message::kRegisterFailed:
      plat::ShowMessageBox(u"Wavshift Error", u"Register WavDest.ax Fail !!");
      break;
    case Message::kNoWavDest:
      plat::ShowMessageBox(u"Error Loading WavDest Filter!", u"Didn't Found a WavDest Filter.",
                           plat::MessageIcon::kWarning);
      break;
  }
}

}  // namespace wavshift
