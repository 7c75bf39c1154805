/* The public header compiles as C, with the same record layout. */
#include <stddef.h>

#include "hvxquarndec.h"

size_t QuarnTestHeaderSizeFromC(void) { return sizeof(ABHeader); }
size_t QuarnTestFrameCountOffsetFromC(void) { return offsetof(ABHeader, frameCount); }
