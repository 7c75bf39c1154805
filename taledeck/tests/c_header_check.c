/* The public header compiles as C. */
#include "taledeck/taledeck.h"

int TdTaleDeckHeaderIsC(void) {
  TDWCHAR message[TALEDECK_STATUS_CHARS];
  FileInfo* first = 0;
  (void)message;
  (void)first;
  return TALEDECK_OK + TALEDECK_CODEC_BRISK;
}
