/* The wide character of the Windows interfaces: one UTF-16 code unit. */
#ifndef TD_PLATFORM_WIDE_CHAR_H
#define TD_PLATFORM_WIDE_CHAR_H

#if defined(_WIN32)
/* WCHAR: hosts pass L"..." as they stand. */
#include <stddef.h>
typedef wchar_t TDWCHAR;
#elif defined(__cplusplus)
typedef char16_t TDWCHAR;
#else
#include <uchar.h>
typedef char16_t TDWCHAR;
#endif

#endif
