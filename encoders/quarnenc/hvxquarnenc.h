/* HvxQuarnEnc: Quarn stream encoder: 16-bit PCM WAV in, word-masked MPEG
 * audio Layer II stream (the player's ".mrc" story format) out. Each call
 * frees everything it allocated before it returns; not re-entrant. */
#ifndef HVXQUARNENC_H
#define HVXQUARNENC_H

#include "td_base.h"

/* Results of HvxQuarnEncode: 0 is success, every failure has its own code.
 * On any failure the destination is left as it was. */
enum {
  HVXQUARNENC_OK = 0,
  HVXQUARNENC_BAD_ARGUMENT = 1,     /* null path, bit rate below 1, or an unknown form */
  HVXQUARNENC_CANNOT_OPEN = 2,      /* the source cannot be opened */
  HVXQUARNENC_NOT_WAV = 3,          /* the source is not a RIFF/WAVE file with fmt and data chunks */
  HVXQUARNENC_UNSUPPORTED = 4,      /* not 16-bit PCM, or not mono or stereo */
  HVXQUARNENC_NO_AUDIO = 5,         /* the data chunk holds no complete sample frame */
  HVXQUARNENC_READ_FAILED = 6,      /* reading the source failed part way */
  HVXQUARNENC_RESAMPLER_FAILED = 7, /* converting the sample rate failed */
  HVXQUARNENC_ENCODER_FAILED = 8,   /* the Layer II encoder refused the settings or failed */
  HVXQUARNENC_WRITE_FAILED = 9,     /* the destination cannot be created or written */
  HVXQUARNENC_INTERNAL = 10         /* out of memory or another unexpected failure */
};

/* Stream forms for the last argument of HvxQuarnEncode. */
enum {
  HVXQUARNENC_FORM_PLAIN = 0, /* the bare Layer II frames, for other tools */
  HVXQUARNENC_FORM_QUARN = 1  /* masked words and the end-of-stream marker */
};

/* Encodes `source` (16-bit PCM WAV, mono or stereo, any sample rate) into
 * `destination` (narrow paths in the process's encoding).
 * `bitRate` in kbit/s is moved to the nearest bit rate that Layer II allows
 * for the stream's channel count and sample rate (ties go up). Sources at a
 * sample rate that Layer II lacks are resampled to the nearest one of
 * 16000, 22050, 24000, 32000, 44100 and 48000 Hz (ties go up).
 * `form` is HVXQUARNENC_FORM_QUARN for the player and
 * HVXQUARNENC_FORM_PLAIN for a plain Layer II file. */
TD_API int TD_CALL HvxQuarnEncode(const char* source, const char* destination, int bitRate, int form);

#endif
