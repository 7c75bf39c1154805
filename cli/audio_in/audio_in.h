/* Audio input for the host: any file that FFmpeg's libraries read, decoded
 * to a 16-bit PCM WAV file at a chosen rate and channel count. Kept in a
 * module of its own that the host loads only in the commands that read
 * audio, so that the other commands start without FFmpeg. */
#ifndef TD_AUDIO_IN_H
#define TD_AUDIO_IN_H

#include <stdint.h>

#include "platform/export.h"

/* The module's file name for plat::Module::LoadByName. */
#define TD_AUDIO_IN_MODULE "TdAudioIn.dll"

enum {
  TD_AUDIO_IN_OK = 0,
  TD_AUDIO_IN_CANNOT_OPEN = 1,   /* missing, unreadable, or no format FFmpeg knows */
  TD_AUDIO_IN_NO_AUDIO = 2,      /* no audio stream, or no decoder for it */
  TD_AUDIO_IN_EMPTY = 3,         /* the stream holds no sample */
  TD_AUDIO_IN_WRITE_FAILED = 4,  /* the WAV file cannot be created or written */
  TD_AUDIO_IN_TOO_LONG = 5,      /* more than a WAV file can hold */
  TD_AUDIO_IN_FAILED = 6         /* decoder or resampler failure, out of memory */
};

typedef struct TdAudioInfo {
  int32_t sampleRate;   /* of the stream */
  int32_t channels;
  int32_t bitsPerSample; /* 0 when the codec has no fixed width */
  double seconds;       /* from the container; < 0 when unknown */
  char format[64];      /* container, e.g. "mp3", "wav" */
  char codec[64];       /* e.g. "mp3", "pcm_s24le" */
} TdAudioInfo;

typedef struct TdAudioResult {
  int64_t frames;      /* sample frames written */
  double seconds;      /* frames / sample rate */
  double expectedSeconds; /* what the container announced; < 0 unknown */
  int32_t truncated;   /* the input ended early or had damaged packets */
  int32_t damagedPackets;
} TdAudioResult;

typedef void(TD_CALL* TdAudioProgress)(double fraction, void* user);

/* Reads the header of `path`. Returns a TD_AUDIO_IN_ code and, on failure,
 * one line in `error` (errorSize bytes, always terminated). */
TD_API int32_t TD_CALL TdAudioProbe(const char* path, TdAudioInfo* info, char* error, int32_t errorSize);

/* Decodes `path` into `wavPath` as 16-bit PCM at `sampleRate` Hz with
 * `channels` channels (0 keeps the stream's; more than two are mixed down).
 * Streams in blocks: memory does not grow with the input's length. On
 * failure no WAV file is left behind. */
TD_API int32_t TD_CALL TdAudioDecodeToWav(const char* path, const char* wavPath, int32_t sampleRate,
                                          int32_t channels, TdAudioProgress progress, void* user,
                                          TdAudioResult* result, char* error, int32_t errorSize);

#endif
