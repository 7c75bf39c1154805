/* HalviCodec_Brisk: 16-bit PCM WAV in, IMA ADPCM WAV (format tag 0x11) out.
 * Each call frees everything it allocated before it returns; not
 * re-entrant. */
#ifndef HALVICODEC_BRISK_H
#define HALVICODEC_BRISK_H

#include "td_base.h"

/* Encodes `source` (16-bit PCM WAV, mono or stereo) into `destination`
 * (narrow paths in the process's encoding) at the source's sample rate.
 * `level` 1..9 chooses the block size: 5 is the common size for the rate
 * (256 bytes per channel up to 16 kHz, 512 up to 32 kHz, 1024 at 44.1 and
 * 48 kHz), each step up doubles it and each step down halves it, within
 * 32..8192 bytes.
 * `channels` is the output's channel count: 1 mixes a stereo source down,
 * 2 doubles a mono one, 0 keeps the source's.
 * Returns nonzero on success and 0 on any failure (bad arguments, a missing
 * or unsupported source, an encoder or write failure); a failure leaves the
 * destination as it was. */
TD_API int TD_CALL HalviWAVEncoder(const char* source, const char* destination, int level, int channels);

#endif
