/* ORLA codec library: WAV (or scrambled HXW) to ORLA and ORLA to WAV.
 * Paths are zero-terminated narrow strings in the process's multibyte
 * encoding, only read. Both exports return 1 on success and 0 when the call
 * was refused; a refusal leaves no output file. Each call opens, writes and
 * closes its files and frees everything it allocated before it returns.
 * Not re-entrant: one call at a time, from one thread at a time. */
#ifndef HALVICODEC_HALVICODEC_H
#define HALVICODEC_HALVICODEC_H

#include <stdint.h>

#include "td_base.h"

/* Encodes `sourcePath` (16-bit mono PCM WAV at 8000..16000 Hz, or a
 * scrambled HXW file) into the ORLA file `destinationPath` (replaced).
 * codecCode 32..36 selects 16, 20, 24, 28 or 32 kbit/s; only the low byte of
 * options counts: nonzero turns silence compression on. *outFileSize (may
 * be null) gets the byte length of the ORLA file written. */
TD_API int32_t TD_CALL ORLAencoder(const char* sourcePath, const char* destinationPath, int32_t* outFileSize,
                                   int32_t codecCode, uint32_t options);

/* Decodes the ORLA file `sourcePath` into the 16-bit mono PCM WAV file
 * `destinationPath` (replaced). *outFileSize (may be null) gets the byte
 * length of the WAV file written. */
TD_API int32_t TD_CALL ORLAdecoder(const char* sourcePath, const char* destinationPath, int32_t* outFileSize);

#endif
