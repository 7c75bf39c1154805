/* The public header compiles as C. */
#include "taledeck/taledeck.h"
#include "taledeck/taledeck_layout.h"

/* Returns 0 + 2 + 4096 = 4098, so C has to accept both headers' macros and the chip table. */
int TdTaleDeckHeaderIsC(void) {
  TDWCHAR message[TALEDECK_STATUS_CHARS];
  FileInfo* first = 0;
  (void)message;
  (void)first;
  return TALEDECK_OK + TALEDECK_CODEC_BRISK + (int)TaleDeckFlashKinds[TALEDECK_FLASH_KIND_COUNT - 1].sectorSize;
}
