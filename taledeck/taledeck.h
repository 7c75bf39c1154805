/* Story front library: the host's entry to the stories on the player and to
 * the conversion of audio files for it. Not re-entrant: one call at a time. */
#ifndef TALEDECK_H
#define TALEDECK_H

#include <stdint.h>

#include "hvc208fat/hvc208fat.h" /* FileInfo */
#include "platform/export.h"
#include "platform/wide_char.h"

/* Results of check_device and open_fat. Any other nonzero result of open_fat
 * is the code of the file-table library's file listing, passed on. */
#define TALEDECK_OK 0
#define TALEDECK_NO_DEVICE 5
#define TALEDECK_NO_TABLE 6
#define TALEDECK_NO_FLASH 7

/* Size, in wide characters, of the message and step buffers that
 * replace_story and convert_wav fill with the previous call's texts. */
#define TALEDECK_STATUS_CHARS 1024

/* Codec types of convert_wav. */
#define TALEDECK_CODEC_ORLA 0
#define TALEDECK_CODEC_QUARN 1
#define TALEDECK_CODEC_BRISK 2

/* 0 when the player is attached, 5 when not. */
TD_API int32_t TD_CALL check_device(void);

/* Re-reads the player's table. Always writes total and used bytes and the
 * first story record (follow `next`); the records stay valid until the next
 * open_fat. */
TD_API int32_t TD_CALL open_fat(uint32_t* total, uint32_t* used, FileInfo** first);

/* Puts the file at `path` into story slot 1..64. Nonzero when the story
 * reached the player. The buffers receive the previous call's texts. */
TD_API uint8_t TD_CALL replace_story(uint32_t story, const TDWCHAR* path, TDWCHAR* message, TDWCHAR* step);

/* Converts `source` into `destination` with codec type 0 (ORLA, rate 16..32
 * kbit/s), 1 (Quarn, rate in kbit/s) or 2 (Brisk). Nonzero on success. */
TD_API uint8_t TD_CALL convert_wav(const TDWCHAR* source, const TDWCHAR* destination, int32_t type, int32_t rate,
                                   TDWCHAR* message, TDWCHAR* step);

/* Nonzero when the player answers the battery query; writes 0 to level. */
TD_API int32_t TD_CALL get_battery_value(int32_t* level);

#endif
