/* How the story library lays the player out: the chips it knows, the
 * file-table parameters it opens the table with, and where story slots sit
 * in the table. Usable from C. */
#ifndef TALEDECK_LAYOUT_H
#define TALEDECK_LAYOUT_H

#include "hvc208fat/hvc208fat.h" /* FlashKind */

/* Data-area start and cluster size handed to HVC208_FAT_OpenFAT. */
#define TALEDECK_DATA_START 0x40000u
#define TALEDECK_CLUSTER_SIZE 1024u

/* Story n (1..TALEDECK_STORY_SLOTS) is table position n + 29. */
#define TALEDECK_STORY_SLOTS 64u
#define TALEDECK_FIRST_STORY_POSITION 30u

/* The chips the player may carry; the file table never matches row 0. */
#define TALEDECK_FLASH_KIND_COUNT 5
static const FlashKind TaleDeckFlashKinds[TALEDECK_FLASH_KIND_COUNT] = {
    {"ABCD", {0x00, 0x00, 0x00, 0x00}, 524288u, 4096u, 0},
    {"GD25Q64", {0xC8, 0x40, 0x17, 0xC8}, 8388608u, 4096u, 0},
    {"GD25Q127C", {0xC8, 0x40, 0x18, 0xC8}, 16777216u, 4096u, 0},
    {"MX25L6405D", {0xC2, 0x20, 0x17, 0xC2}, 8388608u, 4096u, 0},
    {"MX25L12845E", {0xC2, 0x20, 0x18, 0xC2}, 16777216u, 4096u, 0},
};

#endif
