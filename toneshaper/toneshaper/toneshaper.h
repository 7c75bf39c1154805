/* Toneshaper: brings a 16-bit PCM WAV file to 16 kHz mono and shapes its
 * tone. The one export holds nothing between calls and frees everything it
 * allocated before it returns. */
#ifndef TONESHAPER_H
#define TONESHAPER_H

#include <stdint.h>

#include "td_base.h"

/* Results of AudioConvert. Whenever the result is not TONESHAPER_DONE, no
 * output file is left behind (one that existed before the call is gone once
 * the conversion had started writing it). */

/* Done: the output holds the converted, gain-raised and equalised signal. */
#define TONESHAPER_DONE 0
/* The input's sampling rate is 16000 Hz or more and not one of 16000, 22050,
 * 24000, 32000, 44100, 48000; "This Sampling rate not support\n" was written
 * to standard output. */
#define TONESHAPER_UNSUPPORTED_RATE 1
/* The input's bits per sample are not 16. */
#define TONESHAPER_NOT_16_BIT 2
/* The input file cannot be opened (or the input path is null). */
#define TONESHAPER_INPUT_NOT_OPENED 3
/* Bytes 8 to 11 of the input are not "WAVE" (or the file is shorter). */
#define TONESHAPER_NOT_WAVE 4
/* A settings path was given but the file cannot be opened. */
#define TONESHAPER_SETTINGS_NOT_OPENED 5
/* The output cannot be created, written or read back (or its path is null),
 * or it would hold more samples than a WAV header can state. */
#define TONESHAPER_OUTPUT_FAILED 6
/* The input header is damaged: shorter than 36 bytes, a fmt chunk shorter
 * than 16 bytes, no "data" chunk, zero channels or a zero sampling rate. */
#define TONESHAPER_BAD_HEADER 7
/* Memory ran out or another unexpected failure. */
#define TONESHAPER_INTERNAL_ERROR 8

/* Converts the WAV file `inputPath` (16-bit PCM, any channel count, any rate
 * below 16000 Hz or one of the rates above) into a 16000 Hz single-channel
 * 16-bit PCM WAV file `outputPath`, then applies a gain of 1.1 and ten
 * peaking equaliser bands. `settingsPath` names an INI file with sections
 * "Band1" to "Band10", keys "freqC" (Hz) and "gain" (dB), a missing key
 * counting as 9999; null selects the built-in bands. Paths are narrow
 * strings in the process locale's encoding. Writes a progress line
 * "{%4lu}\r" per input block to standard error while downsampling.
 * Not reentrant: call from one thread at a time. */
TD_API int32_t TD_CALL AudioConvert(const char* inputPath, const char* outputPath, const char* settingsPath);

#endif
