/* ORLA codec library: WAV (or scrambled HXW) to ORLA and ORLA to WAV.
 * Paths are narrow strings in the process's multibyte encoding.
 * Both exports return 1 on success and 0 when the call was refused. */
#ifndef HALVICODEC_HALVICODEC_H
#define HALVICODEC_HALVICODEC_H

#include <stdint.h>

#include "platform/export.h"

/* codecCode 32..36 selects 16, 20, 24, 28 or 32 kbit/s; only the low byte of
 * options counts: nonzero turns silence compression on. *outFileSize gets
 * the byte length of the ORLA file written. */
TD_API int32_t TD_CALL ORLAencoder(const char* sourcePath, const char* destinationPath, int32_t* outFileSize,
                                   int32_t codecCode, uint32_t options);

/* *outFileSize gets the byte length of the WAV file written. */
TD_API int32_t TD_CALL ORLAdecoder(const char* sourcePath, const char* destinationPath, int32_t* outFileSize);

#endif
