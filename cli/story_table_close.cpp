/*
 * Closes the story library's table by calling open_fat while FWPORT_IMAGE is unset, then restores
 * the variable if it was set.
 */
#include "cli/story_table_close.h"

#include <cstdint>

#include "platform/system.h"
#include "taledeck/taledeck.h"

namespace cli {

void ReleaseStoryTable() {
  const auto image = plat::GetEnv("FWPORT_IMAGE");
  plat::SetEnv("FWPORT_IMAGE", nullptr);
  std::uint32_t total = 0, used = 0;
  FileInfo* first = nullptr;
  open_fat(&total, &used, &first);
  if (image) plat::SetEnv("FWPORT_IMAGE", image->c_str());
}

}  // namespace cli
