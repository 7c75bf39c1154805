/* The wide character of the Windows interfaces: one UTF-16 code unit. */
#ifndef TD_PLATFORM_WIDE_CHAR_H
#define TD_PLATFORM_WIDE_CHAR_H

#ifdef __cplusplus
typedef char16_t TDWCHAR;
#else
#include <uchar.h>
typedef char16_t TDWCHAR;
#endif

#endif
