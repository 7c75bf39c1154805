/* HvxQuarnDec: decoder of Quarn streams (MRC files) into 16-bit PCM WAV
 * files, and A-B segments of them.
 *
 * State: one stream is open per process, from Quarn_OpenAudioFile to
 * Quarn_CloseAudioFile (or the next open); the queries, the transfer and the
 * segment exports work on it. No export is re-entrant: one call at a time,
 * from one thread at a time. Paths are zero-terminated narrow strings in the
 * process locale's encoding, only read; output files are replaced. Sample
 * buffers are the caller's. A few diagnostic lines go to standard output. */
#ifndef HVXQUARNDEC_HVXQUARNDEC_H
#define HVXQUARNDEC_HVXQUARNDEC_H

#include <stdint.h>

#include "td_base.h"

/* Header of an A-B file (18 bytes, little-endian on disk); Quarn_GetABInfo
 * fills the same layout in memory. */
#pragma pack(push, 2)
typedef struct ABHeader {
  uint16_t magic;      /* 0x0E1F */
  uint16_t rateCode;   /* 0 16000, 1 32000, 2 22050, 3 44100, 4 24000, 5 48000 Hz; 0xFFFF other */
  uint16_t fixedWord;  /* 0x0FFF */
  uint16_t startBit;   /* bits of the first data word before the segment start (0..15) */
  uint16_t zeroWord;   /* 0 */
  uint32_t frameCount; /* frames in the segment */
  uint32_t wordCount;  /* 16-bit data words after the header */
} ABHeader;
#pragma pack(pop)

/* 1 Layer II stream found, 0 opened but no Layer II stream, -1 cannot open. */
TD_API int32_t TD_CALL Quarn_OpenAudioFile(const char* path);
/* Format of the last successful open: rate, PCM bits per second (16 x rate x
 * channels), bits per sample (16), channels. */
TD_API void TD_CALL Quarn_GetWaveFormat(int32_t* sampleRate, int32_t* pcmBitRate, uint16_t* bitsPerSample,
                                        int32_t* channels);
/* Rate in Hz, bit rate in kbit/s, channels of the last successful open. */
TD_API void TD_CALL Quarn_GetMRCFormat(int32_t* sampleRate, int32_t* bitRateKbps, int32_t* channels);
/* 0 when the close succeeded or nothing was open. */
TD_API int32_t TD_CALL Quarn_CloseAudioFile(void);
/* Rewinds the open stream; 1 when it starts with an A-B header. */
TD_API int32_t TD_CALL Quarn_RestartDecode(void);
/* Decodes the open stream into a WAV file: 0 written, nonzero when the WAV
 * file cannot be created or written (then no file is left), and 0 without
 * output when no stream is open. */
TD_API int32_t TD_CALL Quarn_TransferToWavFile(const char* wavPath, int32_t descramble);
/* Length of the open stream in milliseconds. */
TD_API int32_t TD_CALL Quarn_GetMRCLength(void);
/* Open, convert and close in one call: 1, 0 or -1 as Quarn_OpenAudioFile
 * (-1 also when the WAV file cannot be written). */
TD_API int32_t TD_CALL HvxQuarnDec(const char* mrcPath, const char* wavPath, int32_t descramble);
/* 1 when Quarn_OpenAudioFile would return 1, else 0. */
TD_API int32_t TD_CALL IsQuarnBitstream(const char* path);

/* Segment decoding into a buffer of at least 2304 samples: samples written,
 * 0 when the segment is done, -1 at the stream end. */
TD_API int32_t TD_CALL Quarn_DecodeA(int32_t startWordAddr, uint16_t startBit, int32_t frameCount, int16_t* samples);
TD_API int32_t TD_CALL Quarn_DecodeABFile(const char* path, int16_t* samples);

/* Maps A and B (ms) to the segment position; returns the start bit offset. */
TD_API uint16_t TD_CALL Quarn_TransferABTimeToABWordAddr(uint32_t aTimeMs, uint32_t bTimeMs, int32_t* startWordAddr,
                                                         int32_t* endWordAddr, uint16_t* startBit, uint16_t* endBit,
                                                         uint16_t* magic, uint16_t* fixedWord, uint16_t* startBitCopy,
                                                         uint16_t* zeroWord, int32_t* frameCount);
/* 1 written, 0 the A-B file cannot be created or written. */
TD_API uint8_t TD_CALL Quarn_GenABFile(uint32_t aTimeMs, uint32_t bTimeMs, const char* abPath);
/* Segment as first and last (inclusive) word address and A-B header; 1. */
TD_API int16_t TD_CALL Quarn_GetABInfo(uint32_t aTimeMs, uint32_t bTimeMs, int32_t* firstWordAddr,
                                       int32_t* lastWordAddr, ABHeader* header);
/* Segment length of an A-B file in ms; -1 when it cannot be opened or is
 * shorter than its header. */
TD_API int32_t TD_CALL Quarn_GetABFileLength(const char* abPath);

#endif
