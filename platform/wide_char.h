/* The wide character of the Windows interfaces (TDWCHAR): one home, the
 * public base header. */
#ifndef TD_PLATFORM_WIDE_CHAR_H
#define TD_PLATFORM_WIDE_CHAR_H

#include "platform/public/td_base.h"

#endif
