/*
 * Fetches what the story library reports and puts it into words for the host. A call's texts come
 * out with the next call, so Collect makes one more call, with arguments that start no real work,
 * and converts the two buffers to UTF-8. It has to run before any other library call takes the
 * texts.
 */
#include "cli/story_texts.h"

#include <string_view>
#include <vector>

#include "platform/text.h"
#include "taledeck/taledeck.h"

namespace cli {
namespace {

// Stops at `limit` when no zero comes first, so a name that fills all 15 units needs no
// terminator.
std::string UpToZero(const TDWCHAR* units, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && units[n]) ++n;
  return plat::WideToUtf8(std::u16string(units, units + n));
}

template <typename Call>
StatusTexts Collect(Call call) {
  std::vector<TDWCHAR> message(TALEDECK_STATUS_CHARS), step(TALEDECK_STATUS_CHARS);
  call(message.data(), step.data());
  return {UpToZero(message.data(), message.size()), UpToZero(step.data(), step.size())};
}

}  // namespace

StatusTexts StoryStatusTexts() {
  return Collect([](TDWCHAR* m, TDWCHAR* s) {
    const TDWCHAR none[1] = {0};
    replace_story(0, none, m, s);
  });
}

StatusTexts ConversionStatusTexts() {
  return Collect([](TDWCHAR* m, TDWCHAR* s) { convert_wav(nullptr, nullptr, -1, 0, m, s); });
}

std::string OpenFailureText(std::int32_t code) {
  switch (code) {
    case TALEDECK_NO_DEVICE: return "no player attached (see --image)";
    case TALEDECK_NO_TABLE: return "the player's file table could not be opened";
    case TALEDECK_NO_FLASH: return "the player's flash chip was not recognised";
    default: return "the player's story list could not be read (code " + std::to_string(code) + ")";
  }
}

std::string StoryName(const FileInfo& record) { return UpToZero(record.name, 15); }

}  // namespace cli
