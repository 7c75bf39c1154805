#!/usr/bin/env python3
"""Prints the target path, arguments and working folder of a Windows .lnk
file, one a line (the Shell Link binary format: header, optional ID list,
link info with the local base path, then counted strings)."""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS = 1, 2, 4, 8, 16, 32
IS_UNICODE = 0x80


def main(path):
    data = open(path, 'rb').read()
    if len(data) < 0x4C or struct.unpack_from('<I', data, 0)[0] != 0x4C:
        sys.exit('%s: not a shell link' % path)
    flags = struct.unpack_from('<I', data, 0x14)[0]
    at = 0x4C
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from('<H', data, at)[0]
    target = ''
    if flags & HAS_LINK_INFO:
        size, header = struct.unpack_from('<II', data, at)
        base = struct.unpack_from('<I', data, at + 16)[0]
        if header >= 0x24:
            wide = struct.unpack_from('<I', data, at + 28)[0]
            end = data.index(b'\0\0', at + wide)
            end += (end - at - wide) % 2
            target = data[at + wide:end].decode('utf-16-le')
        else:
            target = data[at + base:data.index(b'\0', at + base)].decode('latin-1')
        at += size
    strings = {}
    for bit in (HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS):
        if flags & bit:
            count = struct.unpack_from('<H', data, at)[0]
            at += 2
            width = 2 if flags & IS_UNICODE else 1
            raw = data[at:at + count * width]
            strings[bit] = raw.decode('utf-16-le' if width == 2 else 'latin-1').rstrip('\0')
            at += count * width
    print(target)
    print(strings.get(HAS_ARGUMENTS, ''))
    print(strings.get(HAS_WORKING_DIR, ''))


if __name__ == '__main__':
    main(sys.argv[1])
