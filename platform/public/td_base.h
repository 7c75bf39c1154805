/* Base of every public header of the taledeck libraries: how exports are
 * declared, their calling convention, and the wide character of paths,
 * names and status texts. Usable from C99 and C++.
 *
 *   TD_EXTERN_C  extern "C" in C++, nothing in C.
 *   TD_EXPORT    marks a function that a library exports.
 *   TD_CALL      the calling convention of every export and callback:
 *                __stdcall on Windows, the platform's default elsewhere.
 *   TD_API       TD_EXTERN_C TD_EXPORT: put before every exported function.
 *   TDWCHAR      one UTF-16 code unit: wchar_t on Windows, char16_t
 *                elsewhere (uint_least16_t, the same type, in C). Lengths
 *                of wide strings and buffers count these units.
 *
 * The libraries are built with TD_BUILD_LIBRARY defined; hosts leave it
 * undefined (and may define TD_USE_DLLIMPORT on Windows). */
#ifndef TD_BASE_H
#define TD_BASE_H

#ifdef __cplusplus
#define TD_EXTERN_C extern "C"
#else
#define TD_EXTERN_C
#endif

#if defined(_WIN32)
/* wchar_t from <stddef.h>: a freestanding C host has that header too. */
#include <stddef.h>
typedef wchar_t TDWCHAR;
#define TD_CALL __stdcall
#if defined(TD_BUILD_LIBRARY)
/* Each library's .def file names its exports, undecorated. */
#define TD_EXPORT
#elif defined(TD_USE_DLLIMPORT)
#define TD_EXPORT __declspec(dllimport)
#else
#define TD_EXPORT
#endif
#else
#ifdef __cplusplus
typedef char16_t TDWCHAR;
#else
#include <stdint.h>
typedef uint_least16_t TDWCHAR;
#endif
#define TD_CALL
#if defined(__GNUC__) || defined(__clang__)
#define TD_EXPORT __attribute__((visibility("default")))
#else
#define TD_EXPORT
#endif
#endif

#define TD_API TD_EXTERN_C TD_EXPORT

#endif
