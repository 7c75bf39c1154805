/* File table on the player's NOR flash. */
#ifndef HVC208FAT_H
#define HVC208FAT_H

#include <stdint.h>

#include "platform/export.h"
#include "platform/wide_char.h"

#define HVC208_FAT_OK 0u
#define HVC208_FAT_FLASH_ERROR 1u
#define HVC208_FAT_NO_SPACE 2u
#define HVC208_FAT_NULL_HANDLE 3u

typedef struct FileInfo {
  void* file;            /* the library's record; null: a file to create */
  uint32_t size;         /* bytes (cluster count x cluster size when read) */
  TDWCHAR name[15];      /* up to 14 units, then 0 */
  struct FileInfo* next;
} FileInfo;

typedef struct FlashInfo {
  uint32_t dataAreaSize; /* capacity - data-area start; 0: chip not recognised */
  uint32_t clusterSize;
} FlashInfo;

typedef struct FlashKind {
  char name[16];         /* not read by the library */
  uint8_t jedecId[4];
  uint32_t capacity;
  uint32_t sectorSize;
  int32_t reserved;
} FlashKind;

typedef void(TD_CALL* ProgressCallback)(uint32_t done, uint32_t total);
typedef void(TD_CALL* DefragProgressCallback)(float percent, int32_t user);

typedef void* HVC208_FAT_HANDLE;

TD_API uint32_t TD_CALL HVC208_FAT_CheckDevice(void* buffer);
TD_API HVC208_FAT_HANDLE TD_CALL HVC208_FAT_OpenFAT(int32_t device, const FlashKind* kinds, int32_t kindCount,
                                                     uint32_t dataStart, uint32_t clusterSize);
TD_API uint32_t TD_CALL HVC208_FAT_CloseFAT(HVC208_FAT_HANDLE handle);
TD_API uint32_t TD_CALL HVC208_FAT_GetFlashInfo(HVC208_FAT_HANDLE handle, FlashInfo* info);
/* 1 (and an empty list) when the table's directory or chains could not be
 * read: the handle then never writes the table region. */
TD_API uint32_t TD_CALL HVC208_FAT_GetFileInfo(HVC208_FAT_HANDLE handle, FileInfo** head);
/* 2 when the clusters or the table's room (below 0xFFFF and below the data
 * area) do not cover the new set, or the list names a record of another
 * table or one record twice; 1 on a table that could not be read. Nothing
 * changes on a refusal. */
TD_API uint32_t TD_CALL HVC208_FAT_SetFileInfo(HVC208_FAT_HANDLE handle, FileInfo* head);
TD_API uint32_t TD_CALL HVC208_FAT_FreeFileInfo(HVC208_FAT_HANDLE handle, FileInfo* head);
TD_API uint32_t TD_CALL HVC208_FAT_ReadFileData(HVC208_FAT_HANDLE handle, void* file, void* buffer,
                                                 uint32_t* length, ProgressCallback progress);
TD_API uint32_t TD_CALL HVC208_FAT_WriteFileData(HVC208_FAT_HANDLE handle, void* file, const void* data,
                                                  uint32_t length, ProgressCallback progress);
TD_API uint32_t TD_CALL HVC208_FAT_Defragment(HVC208_FAT_HANDLE handle, DefragProgressCallback progress,
                                               int32_t user);
/* 1 on failure (a failed program step is tried once more); the close then
 * writes the table again. 1 without touching the flash on an unmounted or
 * unreadable table. */
TD_API uint32_t TD_CALL HVC208_FAT_Sync(HVC208_FAT_HANDLE handle);
TD_API uint32_t TD_CALL HVC208_FAT_SetHardwareParameter(HVC208_FAT_HANDLE handle, uint32_t a, uint32_t b,
                                                         uint32_t c);
TD_API uint32_t TD_CALL HVC208_FAT_GetHardwareParameter(HVC208_FAT_HANDLE handle, uint32_t* a, uint32_t* b,
                                                         uint32_t* c);
TD_API uint32_t TD_CALL HVC208_FAT_InitProgramStates(HVC208_FAT_HANDLE handle);
/* One-byte booleans in the low byte of the result. */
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
