/* HVC208FAT: the file table on the player's NOR flash. A handle stands for
 * one mounted table; the table reaches the flash only through Fwport.
 *
 * Threads: no export takes a lock. Use a handle from one thread at a time,
 * make no two calls on it at once, and keep at most one handle open per
 * player (every handle addresses the same flash). Results are 32-bit codes
 * (HVC208_FAT_OK and the others below) unless said otherwise; every export
 * that takes a handle returns HVC208_FAT_NULL_HANDLE for a null handle and
 * does nothing else. A handle may be used again after any failure. */
#ifndef HVC208FAT_H
#define HVC208FAT_H

#include <stdint.h>

#include "td_base.h"

#define HVC208_FAT_OK 0u
#define HVC208_FAT_FLASH_ERROR 1u
#define HVC208_FAT_NO_SPACE 2u
#define HVC208_FAT_NULL_HANDLE 3u

/* One file of the table, a node of a singly linked list. Lists made by
 * HVC208_FAT_GetFileInfo belong to the caller, who returns them with
 * HVC208_FAT_FreeFileInfo; nodes the caller builds stay the caller's. */
typedef struct FileInfo {
  void* file;            /* the library's record; null: a file to create.
                            Valid until a HVC208_FAT_SetFileInfo leaves the
                            file out, or the handle is closed. */
  uint32_t size;         /* bytes (cluster count x cluster size when read) */
  TDWCHAR name[15];      /* up to 14 units, then 0 */
  struct FileInfo* next; /* null at the end of the list */
} FileInfo;

typedef struct FlashInfo {
  uint32_t dataAreaSize; /* capacity - data-area start; 0: chip not recognised */
  uint32_t clusterSize;  /* bytes */
} FlashInfo;

/* A row of the caller's table of flash chips (HVC208_FAT_OpenFAT). */
typedef struct FlashKind {
  char name[16];         /* not read by the library */
  uint8_t jedecId[4];    /* the identification bytes the chip reports */
  uint32_t capacity;     /* bytes */
  uint32_t sectorSize;   /* erase-sector bytes */
  int32_t reserved;      /* not read by the library */
} FlashKind;

/* Optional progress reports, called on the caller's thread during the call
 * that was given them: bytes done of total, and percent done with the
 * caller's value. */
typedef void(TD_CALL* ProgressCallback)(uint32_t done, uint32_t total);
typedef void(TD_CALL* DefragProgressCallback)(float percent, int32_t user);

/* An open table; made by HVC208_FAT_OpenFAT, ended by HVC208_FAT_CloseFAT. */
typedef void* HVC208_FAT_HANDLE;

/* 1 when a player answers, else 0. `buffer` (16 bytes) is handed to
 * NORFW_CheckDevice. Needs no handle. */
TD_API uint32_t TD_CALL HVC208_FAT_CheckDevice(void* buffer);
/* Mounts the player's table: `kinds` (kindCount rows, read only during this
 * call; row 0 is never matched) names the chips, `dataStart` the first data
 * byte, `clusterSize` the cluster bytes (0xFFFF: 1024). Returns a new handle,
 * null only when memory runs out; a chip that was not recognised or a table
 * that could not be read shows in HVC208_FAT_GetFlashInfo and
 * HVC208_FAT_GetFileInfo. */
TD_API HVC208_FAT_HANDLE TD_CALL HVC208_FAT_OpenFAT(int32_t device, const FlashKind* kinds, int32_t kindCount,
                                                     uint32_t dataStart, uint32_t clusterSize);
/* Writes the table back when an allocation is pending, then frees the
 * handle and every `file` record of it. 0. */
TD_API uint32_t TD_CALL HVC208_FAT_CloseFAT(HVC208_FAT_HANDLE handle);
/* Fills `info`. 0. */
TD_API uint32_t TD_CALL HVC208_FAT_GetFlashInfo(HVC208_FAT_HANDLE handle, FlashInfo* info);
/* Stores in *head a new list of the files in table order (null when there
 * is none); the caller owns it (HVC208_FAT_FreeFileInfo). 0, or 1 (and an
 * empty list) when the table's directory or chains could not be read: the
 * handle then never writes the table region. */
TD_API uint32_t TD_CALL HVC208_FAT_GetFileInfo(HVC208_FAT_HANDLE handle, FileInfo** head);
/* Makes `head` the complete new set of files, in its order: files left out
 * are dropped, nodes with a null `file` get a new record (written into
 * `file`; the data follow with HVC208_FAT_WriteFileData). Only reads the
 * nodes otherwise and keeps no pointer to them. 0; 2 when the clusters or
 * the table's room (below 0xFFFF and below the data area) do not cover the
 * new set, or the list names a record of another table or one record twice;
 * 1 on a table that could not be read. Nothing changes on a refusal. */
TD_API uint32_t TD_CALL HVC208_FAT_SetFileInfo(HVC208_FAT_HANDLE handle, FileInfo* head);
/* Frees a list that HVC208_FAT_GetFileInfo made (`handle` is not used). 0. */
TD_API uint32_t TD_CALL HVC208_FAT_FreeFileInfo(HVC208_FAT_HANDLE handle, FileInfo* head);
/* Reads the file's clusters into `buffer`: *length is the bytes wanted on
 * entry and the bytes delivered on return. 0; 1 when a flash read fails. */
TD_API uint32_t TD_CALL HVC208_FAT_ReadFileData(HVC208_FAT_HANDLE handle, void* file, void* buffer,
                                                 uint32_t* length, ProgressCallback progress);
/* Erases and programs the file's clusters with `length` bytes of `data`
 * (the caller's, only read). 0; 1 when a flash read, erase or write fails. */
TD_API uint32_t TD_CALL HVC208_FAT_WriteFileData(HVC208_FAT_HANDLE handle, void* file, const void* data,
                                                  uint32_t length, ProgressCallback progress);
/* Moves the files' clusters together, then writes the table. 0; 1 on any
 * flash failure. */
TD_API uint32_t TD_CALL HVC208_FAT_Defragment(HVC208_FAT_HANDLE handle, DefragProgressCallback progress,
                                               int32_t user);
/* Writes the table to the flash. 0; 1 on failure (a failed program step is
 * tried once more); the close then writes the table again. 1 without
 * touching the flash on an unmounted or unreadable table. */
TD_API uint32_t TD_CALL HVC208_FAT_Sync(HVC208_FAT_HANDLE handle);
/* Three values kept in the table (the low 16 bits of each). 0. */
TD_API uint32_t TD_CALL HVC208_FAT_SetHardwareParameter(HVC208_FAT_HANDLE handle, uint32_t a, uint32_t b,
                                                         uint32_t c);
/* Reads the three values back from the flash. 0; 1 when the read fails. */
TD_API uint32_t TD_CALL HVC208_FAT_GetHardwareParameter(HVC208_FAT_HANDLE handle, uint32_t* a, uint32_t* b,
                                                         uint32_t* c);
/* Writes the table with the player's program states reset. 0; 1 when the
 * write fails. */
TD_API uint32_t TD_CALL HVC208_FAT_InitProgramStates(HVC208_FAT_HANDLE handle);
/* Pass-throughs to the Fwport call of the same name (NORFW_GetBatteryValue,
 * NORFW_NoticeEOFReady, NORFW_ExtendedCmd_N): a one-byte boolean in the low
 * byte of the result, nonzero when Fwport returned nonzero. Need no handle. */
TD_API uint8_t TD_CALL HVC208_FAT_GetBatteryValue(uint32_t value);
TD_API uint8_t TD_CALL HVC208_FAT_NoticeDeviceEOF(uint32_t value);
TD_API uint8_t TD_CALL HVC208_FAT_ExtendedCmd_0(uint32_t value);
TD_API uint8_t TD_CALL HVC208_FAT_ExtendedCmd_1(uint32_t value);
TD_API uint8_t TD_CALL HVC208_FAT_ExtendedCmd_2(uint32_t value);
TD_API uint8_t TD_CALL HVC208_FAT_ExtendedCmd_3(uint32_t value);
TD_API uint8_t TD_CALL HVC208_FAT_ExtendedCmd_4(uint32_t value);
TD_API uint8_t TD_CALL HVC208_FAT_ExtendedCmd_5(uint32_t value);
TD_API uint8_t TD_CALL HVC208_FAT_ExtendedCmd_6(uint32_t value);
TD_API uint8_t TD_CALL HVC208_FAT_ExtendedCmd_7(uint32_t value);
TD_API uint8_t TD_CALL HVC208_FAT_ExtendedCmd_8(uint32_t value);
TD_API uint8_t TD_CALL HVC208_FAT_ExtendedCmd_9(uint32_t value);

#endif
