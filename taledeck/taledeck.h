/* TaleDeck: the host's entry to the stories on the player and to the
 * conversion of audio files for it.
 *
 * Threads: all state is process-wide and no export takes a lock: make one
 * call into the library at a time, from one thread at a time.
 * Strings: paths are zero-terminated TDWCHAR (UTF-16) strings, only read.
 * Status texts: replace_story and convert_wav hand back the step name and
 * message that the previous call of either left behind, in two caller
 * buffers of TALEDECK_STATUS_CHARS units each (filled up with zeros; a text
 * of that length or more arrives without a terminating zero). */
#ifndef TALEDECK_H
#define TALEDECK_H

#include <stdint.h>

#include "hvc208fat.h" /* FileInfo */
#include "td_base.h"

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

/* TALEDECK_OK when the player is attached, TALEDECK_NO_DEVICE when not.
 * Needs no open table and changes nothing. */
TD_API int32_t TD_CALL check_device(void);

/* Closes the table opened before (freeing the story records of the previous
 * list) and reads the player's table again. Returns TALEDECK_OK, one of the
 * other TALEDECK_ codes, or the file listing's own nonzero code. Always
 * writes, whatever the result, the usable bytes (*total), the bytes the
 * stories take in whole 1024-byte units (*used; free space is total - used)
 * and the first story record (*first, null for none; follow `next`). The
 * records belong to the library: read them, never free them; they stay
 * valid until the next open_fat or replace_story. */
TD_API int32_t TD_CALL open_fat(uint32_t* total, uint32_t* used, FileInfo** first);

/* Opens the table again, then puts the file at `path` into story slot
 * `story` (1..64, table positions 30..93; a slot past the end appends). The
 * story takes the title of the file's name and the file is staged as
 * "<title>.mrc" in the current folder. Nonzero when the story reached the
 * player. `message` and `step` receive the previous call's texts (see
 * above); the records of an earlier open_fat are invalid afterwards. */
TD_API uint8_t TD_CALL replace_story(uint32_t story, const TDWCHAR* path, TDWCHAR* message, TDWCHAR* step);

/* Converts `source` into `destination` with codec type TALEDECK_CODEC_ORLA
 * (rate 16..32 kbit/s, a 16-bit mono WAV file of 8000..16000 Hz in),
 * TALEDECK_CODEC_QUARN (rate in kbit/s) or TALEDECK_CODEC_BRISK (rate not
 * used), loading the codec library by name from the folder of this library
 * first, by full path, then through the system's search (on Windows the
 * safe search: never the current folder or PATH). Both paths reach the
 * encoder narrow, in the calling thread's ANSI code page on Windows; a name
 * outside it fails without a message. Nonzero on success. `message` and
 * `step` receive the previous call's texts (see above). */
TD_API uint8_t TD_CALL convert_wav(const TDWCHAR* source, const TDWCHAR* destination, int32_t type, int32_t rate,
                                   TDWCHAR* message, TDWCHAR* step);

/* Nonzero when the player answers the battery query; writes 0 to *level.
 * Needs no open table. */
TD_API int32_t TD_CALL get_battery_value(int32_t* level);

#endif
