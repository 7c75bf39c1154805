#!/usr/bin/env python3
"""Writes the story fuzzer's seeds: a stored table (count, then per file a
name length, UTF-16 units and a 24-bit size), the data area size, then
operations (0 open, 1 replace, 2 check, 3 battery, 4 plug, 5 knobs)."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def table(files, area=8126464 >> 4):
    out = bytes([len(files)])
    for name, size in files:
        out += bytes([len(name)]) + name.encode("utf-16-le") + struct.pack("<I", size)[:3]
    return out + struct.pack("<I", area)[:3]


stories = [("s%d" % i, 1024 * (i + 1)) for i in range(40)]
SEEDS = {
    "list_and_replace": table(stories) + bytes([0, 1, 3, 0, 200, 0, 1, 1, 0, 0]),
    "replace_fails": table(stories[:35]) + bytes([1, 1, 0, 50, 2, 2, 1, 1, 1, 1, 0]),
    "empty_table": table([]) + bytes([2, 3, 0, 1, 64, 1, 1, 0, 0, 0, 0]),
    "unplugged": table(stories[:31]) + bytes([4, 0, 1, 5, 9, 0, 0, 0, 0, 4, 5, 1, 1, 0, 0]),
}
os.makedirs(HERE, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
