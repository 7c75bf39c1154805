/* Fwport: flash access library of the player (the file table reaches the
 * flash only through these calls); here an emulated player over a flash
 * image named by $FWPORT_IMAGE. Every call returns nonzero on success.
 * Buffers are the caller's. No locking: one call at a time. */
#ifndef FWPORT_H
#define FWPORT_H

#include <stdint.h>

#include "td_base.h"

/* Nonzero when a player is attached; `buffer` is the caller's (16 bytes). */
TD_API uint32_t TD_CALL NORFW_CheckDevice(void* buffer);
/* Writes the chip's identification bytes (up to `count`, 4 used) to `buffer`. */
TD_API uint32_t TD_CALL NORFW_GetID(uint8_t* buffer, uint32_t count);
/* Selects the row of the caller's chip table that matched. */
TD_API uint32_t TD_CALL NORFW_SetFlashKind(uint32_t kind);
TD_API uint32_t TD_CALL NORFW_FlashReset(void);
/* Addresses are flash byte addresses; lengths are 512-byte blocks. A range
 * outside the flash fails; a write ANDs its bytes into the flash. */
TD_API uint32_t TD_CALL NORFW_AutoRead(void* buffer, uint32_t address, uint32_t blocks);
TD_API uint32_t TD_CALL NORFW_AutoWrite(const void* buffer, uint32_t address, uint32_t blocks);
/* Erases every unit (4 KiB, or 64 KiB with largeUnit) that overlaps
 * first..last (inclusive). */
TD_API uint32_t TD_CALL NORFW_SectorErase(uint32_t first, uint32_t last, uint32_t largeUnit);
/* The player's own queries and commands, one 32-bit value each. */
TD_API uint32_t TD_CALL NORFW_GetBatteryValue(uint32_t value);
TD_API uint32_t TD_CALL NORFW_NoticeEOFReady(uint32_t value);
TD_API uint32_t TD_CALL NORFW_ExtendedCmd_0(uint32_t value);
TD_API uint32_t TD_CALL NORFW_ExtendedCmd_1(uint32_t value);
TD_API uint32_t TD_CALL NORFW_ExtendedCmd_2(uint32_t value);
TD_API uint32_t TD_CALL NORFW_ExtendedCmd_3(uint32_t value);
TD_API uint32_t TD_CALL NORFW_ExtendedCmd_4(uint32_t value);
TD_API uint32_t TD_CALL NORFW_ExtendedCmd_5(uint32_t value);
TD_API uint32_t TD_CALL NORFW_ExtendedCmd_6(uint32_t value);
TD_API uint32_t TD_CALL NORFW_ExtendedCmd_7(uint32_t value);
TD_API uint32_t TD_CALL NORFW_ExtendedCmd_8(uint32_t value);
TD_API uint32_t TD_CALL NORFW_ExtendedCmd_9(uint32_t value);

#endif
