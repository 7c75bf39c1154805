/* A small host of the story libraries, in plain C99:
 *
 *   story_host list                   check the player, list its stories and free space
 *   story_host replace SLOT FILE      put FILE into story slot SLOT (1..64)
 *   story_host convert IN.wav OUT     encode a 16-bit mono WAV file as ORLA (24 kbit/s)
 *
 * Build:  cc story_host.c $(pkg-config --cflags --libs taledeck) -o story_host
 * The player is the one Fwport reaches (the emulated player: $FWPORT_IMAGE).
 *
 * TaleDeck takes UTF-16 paths (TDWCHAR); this host gets UTF-8 from its
 * command line and converts. The library is not re-entrant: the host makes
 * one call at a time. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "taledeck.h"

#define PATH_UNITS 1024

/* UTF-8 to zero-terminated UTF-16; 0 when it does not fit or is malformed. */
static int widen(const char* in, TDWCHAR* out, size_t units) {
  const unsigned char* s = (const unsigned char*)in;
  size_t n = 0;
  while (*s) {
    unsigned long c;
    int more;
    if (*s < 0x80) { c = *s; more = 0; }
    else if ((*s & 0xE0) == 0xC0) { c = *s & 0x1F; more = 1; }
    else if ((*s & 0xF0) == 0xE0) { c = *s & 0x0F; more = 2; }
    else if ((*s & 0xF8) == 0xF0) { c = *s & 0x07; more = 3; }
    else return 0;
    ++s;
    for (; more > 0; --more, ++s) {
      if ((*s & 0xC0) != 0x80) return 0;
      c = (c << 6) | (*s & 0x3F);
    }
    if (c >= 0x10000) {
      if (n + 2 >= units) return 0;
      c -= 0x10000;
      out[n++] = (TDWCHAR)(0xD800 + (c >> 10));
      out[n++] = (TDWCHAR)(0xDC00 + (c & 0x3FF));
    } else {
      if (n + 1 >= units) return 0;
      out[n++] = (TDWCHAR)c;
    }
  }
  out[n] = 0;
  return 1;
}

/* Prints `units` UTF-16 units (or up to a 0) as UTF-8. */
static void print_wide(const TDWCHAR* s, size_t units) {
  size_t i;
  for (i = 0; i < units && s[i]; ++i) {
    unsigned long c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      putchar((int)c);
    } else if (c < 0x800) {
      putchar((int)(0xC0 | (c >> 6)));
      putchar((int)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      putchar((int)(0xE0 | (c >> 12)));
      putchar((int)(0x80 | ((c >> 6) & 0x3F)));
      putchar((int)(0x80 | (c & 0x3F)));
    } else {
      putchar((int)(0xF0 | (c >> 18)));
      putchar((int)(0x80 | ((c >> 12) & 0x3F)));
      putchar((int)(0x80 | ((c >> 6) & 0x3F)));
      putchar((int)(0x80 | (c & 0x3F)));
    }
  }
}

/* The step and message that the library's previous call left behind. */
static void print_status(const char* label, const TDWCHAR* step, const TDWCHAR* message) {
  printf("%s: step \"", label);
  print_wide(step, TALEDECK_STATUS_CHARS);
  printf("\", message \"");
  print_wide(message, TALEDECK_STATUS_CHARS);
  printf("\"\n");
}

static int list_stories(void) {
  uint32_t total = 0, used = 0, position = 0;
  FileInfo* story = NULL;
  int32_t result;
  if (check_device() != TALEDECK_OK) {
    fprintf(stderr, "story_host: no player attached\n");
    return 1;
  }
  result = open_fat(&total, &used, &story);
  if (result != TALEDECK_OK) {
    fprintf(stderr, "story_host: cannot open the player's table (%ld)\n", (long)result);
    return 1;
  }
  /* Story slots 1..64 are table positions 30..93 (a slot past the end of a
   * shorter table appends). The records stay the library's: never free them. */
  for (; story; story = story->next, ++position) {
    printf("position %2lu  ", (unsigned long)position);
    if (position >= 30 && position <= 93)
      printf("slot %2lu  ", (unsigned long)(position - 29));
    else
      printf("         ");
    printf("%8lu bytes  ", (unsigned long)story->size);
    print_wide(story->name, 15);
    putchar('\n');
  }
  printf("total %lu bytes, used %lu, free %lu\n", (unsigned long)total, (unsigned long)used,
         (unsigned long)(total > used ? total - used : 0));
  return 0;
}

static int replace(const char* slot_text, const char* file) {
  static TDWCHAR path[PATH_UNITS], message[TALEDECK_STATUS_CHARS], step[TALEDECK_STATUS_CHARS];
  long slot = strtol(slot_text, NULL, 10);
  if (slot < 1 || slot > 64 || !widen(file, path, PATH_UNITS)) {
    fprintf(stderr, "story_host: bad slot or path\n");
    return 2;
  }
  /* replace_story blocks until the story is on the player; the host reports
   * its own steps around it. */
  printf("[1/2] writing %s into slot %ld ...\n", file, slot);
  fflush(stdout);
  if (!replace_story((uint32_t)slot, path, message, step)) {
    print_status("previous call", step, message);
    fprintf(stderr, "story_host: the story did not reach the player\n");
    return 1;
  }
  printf("[2/2] reading the table back\n");
  return list_stories();
}

static int convert(const char* source, const char* destination) {
  static TDWCHAR in[PATH_UNITS], out[PATH_UNITS], message[TALEDECK_STATUS_CHARS], step[TALEDECK_STATUS_CHARS];
  if (!widen(source, in, PATH_UNITS) || !widen(destination, out, PATH_UNITS)) {
    fprintf(stderr, "story_host: bad path\n");
    return 2;
  }
  if (!convert_wav(in, out, TALEDECK_CODEC_ORLA, 24, message, step)) {
    fprintf(stderr, "story_host: conversion failed\n");
    return 1;
  }
  printf("converted %s to %s\n", source, destination);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "list") == 0) return list_stories();
  if (argc == 4 && strcmp(argv[1], "replace") == 0) return replace(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "convert") == 0) return convert(argv[2], argv[3]);
  fprintf(stderr, "usage: story_host list | replace SLOT FILE | convert IN.wav OUT\n");
  return 2;
}
