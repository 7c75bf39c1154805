/* Wavshift: converts an audio file into a PCM WAV file through a media
 * graph. Results are HRESULTs: zero or positive is success, negative is
 * failure. Paths are zero-terminated strings (TDWCHAR for the W exports,
 * the process's narrow encoding for the A exports), only read; the graph
 * runs on the calling thread and nothing is kept between calls. Not
 * re-entrant: one call at a time, from one thread at a time. Each failed
 * step writes one trace line to the debugger output (standard error on
 * Linux); failures the user must act on show a message box. */
#ifndef WAVSHIFT_WAVSHIFT_H
#define WAVSHIFT_WAVSHIFT_H

#include <stdint.h>

#include "td_base.h"

/* Installs the WAV Dest filter when it cannot be created yet: writes it to
 * the temporary folder as "wavdest.ax" and starts its registration without
 * waiting for it. 1 on success, 0 on failure (also shown in a message box). */
TD_API int TD_CALL WavshiftInit(void);

/* Converts `source` into the PCM WAV file `destination` (overwritten). */
TD_API int32_t TD_CALL WavshiftW(const TDWCHAR* source, const TDWCHAR* destination);
/* The same with paths in the process's narrow encoding. */
TD_API int32_t TD_CALL WavshiftA(const char* source, const char* destination);

/* As WavshiftW, asking for PCM with `channels`, `samplesPerSec` and
 * `bitsPerSample` (whole bytes: 12 gives 8). */
TD_API int32_t TD_CALL WavshiftExW(const TDWCHAR* source, const TDWCHAR* destination, int32_t channels,
                                   int32_t samplesPerSec, int32_t bitsPerSample);
TD_API int32_t TD_CALL WavshiftExA(const char* source, const char* destination, int32_t channels,
                                   int32_t samplesPerSec, int32_t bitsPerSample);

#endif
