/* Export and calling-convention markers: one home, the public base header. */
#ifndef TD_PLATFORM_EXPORT_H
#define TD_PLATFORM_EXPORT_H

#include "platform/public/td_base.h"

#endif
