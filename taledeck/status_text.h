// StepName and LastMessage: what the last operation did and what went wrong,
// handed to the host at the start of its next call.
#pragma once

#include <string>

#include "platform/wide_char.h"

namespace taledeck {

std::u16string& StepName();
std::u16string& LastMessage();

// Copies both texts into the caller's buffers (1024 units each, zero-filled
// after the text; a text of 1024 units or more arrives unterminated).
void CopyStatusOut(TDWCHAR* message, TDWCHAR* step);

}  // namespace taledeck
