// The one reporting place of the library: trace lines to the debugger
// output and message boxes.
#pragma once

#include "platform/mediagraph/com.h"

namespace wavshift {

// Formats `format` (one %x for the HRESULT) into at most 1023 characters
// and sends it to the debugger output.
void TraceFailure(const char* format, mg::HRESULT hr);

enum class Message { kExtractFailed, kRegisterFailed, kNoWavDest };
void ShowMessage(Message which);

}  // namespace wavshift
