// The five exports. No exception leaves them.
#include <array>

#include "taledeck/codec_dispatch.h"
#include "taledeck/messages.h"
#include "taledeck/status_text.h"
#include "taledeck/story_replace.h"
#include "taledeck/story_table.h"
#include "taledeck/taledeck.h"
#include "platform/text.h"

using namespace taledeck;

TD_API int32_t TD_CALL check_device(void) {
  try {
    std::array<std::uint8_t, 16> scratch{};
    return (HVC208_FAT_CheckDevice(scratch.data()) & 0xFF) != 0 ? TALEDECK_OK : TALEDECK_NO_DEVICE;
  } catch (...) {
    return TALEDECK_NO_DEVICE;
  }
}

TD_API int32_t TD_CALL open_fat(uint32_t* total, uint32_t* used, FileInfo** first) {
  std::int32_t result = TALEDECK_NO_DEVICE;
  try {
    result = OpenForHost();
  } catch (...) {
  }
  const FATState& s = State();
  if (total) *total = s.total;
  if (used) *used = s.used;
  if (first) *first = s.first;
  return result;
}

TD_API uint8_t TD_CALL replace_story(uint32_t story, const TDWCHAR* path, TDWCHAR* message, TDWCHAR* step) {
  try {
    // Each replacement opens the table afresh.
    const std::int32_t opened = OpenForReplacement();
    CopyStatusOut(message, step);
    if (opened != 0) return 0;
    StepName() = u"ReplaceStory";
    if (story - 1u > kStorySlots - 1u) {
      LastMessage() = msg::kIndexError;
      return 0;
    }
    if (!path) {
      LastMessage() = msg::kSourceUnreadable;
      return 0;
    }
    return ReplaceMusic(story + kFirstStoryPosition - 1u, plat::WideFromPtr(path)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

TD_API uint8_t TD_CALL convert_wav(const TDWCHAR* source, const TDWCHAR* destination, int32_t type, int32_t rate,
                                   TDWCHAR* message, TDWCHAR* step) {
  try {
    CopyStatusOut(message, step);
    return ConvertWav(source, destination, type, rate) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

TD_API int32_t TD_CALL get_battery_value(int32_t* level) {
  try {
    std::int32_t value = 0;
    const bool answered = HVC208_FAT_GetBatteryValue(static_cast<std::uint32_t>(value)) != 0;
    if (level) *level = value;
    return answered ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
