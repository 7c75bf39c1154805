/*
 * Keeps two process-wide texts, built on first use and changed through the returned references,
 * and copies them into the host's fixed-size buffers.
 */
#include "taledeck/status_text.h"

#include <algorithm>

#include "taledeck/taledeck.h"

namespace taledeck {
namespace {

// A null buffer is skipped; a 5-unit text is followed by zeros to the end.
void CopyOut(const std::u16string& text, TDWCHAR* buffer) {
  if (!buffer) return;
  const std::size_t n = std::min<std::size_t>(text.size(), TALEDECK_STATUS_CHARS);
  std::copy_n(text.data(), n, buffer);
  std::fill(buffer + n, buffer + TALEDECK_STATUS_CHARS, u'\0');
}

}  // namespace

std::u16string& StepName() {
  static std::u16string text;
  return text;
}

std::u16string& LastMessage() {
  static std::u16string text;
  return text;
}

void CopyStatusOut(TDWCHAR* message, TDWCHAR* step) {
  CopyOut(LastMessage(), message);
  CopyOut(StepName(), step);
}

}  // namespace taledeck
