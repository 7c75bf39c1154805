/* A host as an MSVC-style toolchain builds it: no C runtime, only the
 * SDK's headers, linked with lld-link against the SDK's .lib files. It
 * checks the player of FWPORT_IMAGE (a blank 8 MiB image), puts bear.orla
 * into story slot 1 and lists it back. Every export of every public header
 * is referenced, so the loader must resolve each import by its bare name.
 * The exit code tells what failed (0: all well). */
#include "fwport.h"
#include "halvicodec.h"
#include "halvicodec_brisk.h"
#include "hvc208fat.h"
#include "hvxquarndec.h"
#include "hvxquarnenc.h"
#include "taledeck.h"
#include "toneshaper.h"
#include "wavshift.h"

/* The one system call: the exit code is the whole report. */
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

/* Outside the stack: a freestanding program has no stack probe. */
static TDWCHAR message[TALEDECK_STATUS_CHARS];
static TDWCHAR step[TALEDECK_STATUS_CHARS];
static uint8_t probe[16];

/* Taking the address of each import makes the loader resolve it. */
typedef void (*AnyFunction)(void);
#define F(name) (AnyFunction) & name
static AnyFunction volatile everything[] = {
    F(check_device), F(open_fat), F(replace_story), F(convert_wav), F(get_battery_value),
    F(HVC208_FAT_CheckDevice), F(HVC208_FAT_OpenFAT), F(HVC208_FAT_CloseFAT), F(HVC208_FAT_GetFlashInfo),
    F(HVC208_FAT_GetFileInfo), F(HVC208_FAT_SetFileInfo), F(HVC208_FAT_FreeFileInfo), F(HVC208_FAT_ReadFileData),
    F(HVC208_FAT_WriteFileData), F(HVC208_FAT_Defragment), F(HVC208_FAT_Sync), F(HVC208_FAT_SetHardwareParameter),
    F(HVC208_FAT_GetHardwareParameter), F(HVC208_FAT_InitProgramStates), F(HVC208_FAT_GetBatteryValue),
    F(HVC208_FAT_NoticeDeviceEOF), F(HVC208_FAT_ExtendedCmd_0), F(HVC208_FAT_ExtendedCmd_9),
    F(NORFW_CheckDevice), F(NORFW_GetID), F(NORFW_SetFlashKind), F(NORFW_FlashReset), F(NORFW_AutoRead),
    F(NORFW_AutoWrite), F(NORFW_SectorErase), F(NORFW_GetBatteryValue), F(NORFW_NoticeEOFReady),
    F(NORFW_ExtendedCmd_0), F(NORFW_ExtendedCmd_9),
    F(ORLAencoder), F(ORLAdecoder), F(HalviWAVEncoder), F(HvxQuarnEncode), F(AudioConvert),
    F(Quarn_OpenAudioFile), F(Quarn_GetWaveFormat), F(Quarn_GetMRCFormat), F(Quarn_CloseAudioFile),
    F(Quarn_RestartDecode), F(Quarn_TransferToWavFile), F(Quarn_GetMRCLength), F(HvxQuarnDec), F(IsQuarnBitstream),
    F(Quarn_DecodeA), F(Quarn_DecodeABFile), F(Quarn_TransferABTimeToABWordAddr), F(Quarn_GenABFile),
    F(Quarn_GetABInfo), F(Quarn_GetABFileLength),
    F(WavshiftInit), F(WavshiftW), F(WavshiftA), F(WavshiftExW), F(WavshiftExA),
};

static int same_name(const TDWCHAR* a, const TDWCHAR* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

static unsigned int run(void) {
  uint32_t total = 0, used = 0;
  FileInfo* first = 0;
  int32_t level = -1;
  unsigned int i;
  for (i = 0; i < sizeof everything / sizeof everything[0]; ++i)
    if (!everything[i]) return 10;
  if (NORFW_CheckDevice(probe) != 1) return 11;
  if (check_device() != TALEDECK_OK) return 12;
  if (open_fat(&total, &used, &first) != TALEDECK_OK) return 13;
  if (total != 8126464u || used != 0 || first) return 14;
  if (!get_battery_value(&level) || level != 0) return 15;
  /* Narrow paths: a missing input is refused, not a crash. */
  if (IsQuarnBitstream("absent.mrc") != 0) return 16;
  if (!replace_story(1, L"bear.orla", message, step)) return 17;
  if (open_fat(&total, &used, &first) != TALEDECK_OK) return 18;
  if (used != 5120 || !first || first->size != 5120 || !same_name(first->name, L"bear") || first->next) return 19;
  return 0;
}

void start(void) { ExitProcess(run()); }
