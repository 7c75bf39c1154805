/* Export and calling-convention markers for the public headers (usable from C). */
#ifndef TD_PLATFORM_EXPORT_H
#define TD_PLATFORM_EXPORT_H

#ifdef __cplusplus
#define TD_EXTERN_C extern "C"
#else
#define TD_EXTERN_C
#endif

#if defined(_WIN32)
/* Each library's .def file names its exports. */
#define TD_VISIBLE
#define TD_CALL __stdcall
#else
#define TD_VISIBLE __attribute__((visibility("default")))
#define TD_CALL
#endif

/* Every export of the project's libraries is declared with TD_API. */
#define TD_API TD_EXTERN_C TD_VISIBLE

#endif
