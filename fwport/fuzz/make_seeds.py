#!/usr/bin/env python3
"""Writes the settings fuzzer's seeds: identification, fault rules and
battery lines, then call kinds (0 read, 1 write, 2 erase, 3 other)."""
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
SEEDS = {
    "defaults": b"\n\n\n" + bytes([0, 1, 2, 3] * 4),
    "every_rule": b"C84017C8\nread:2,write:1,erase:3,cut:5,tear:4\n0\n" + bytes([0, 1, 2, 1, 0, 2, 1, 1, 2, 0]),
    "tear_then_calls": b"c84018c8\ntear:1\n7\n" + bytes([1, 0, 2, 3, 1]),
    "malformed": b"C84017\nread:,:3,cut:x,write:0,,erase:99999999999999999999\n0x10\n" + bytes(range(8)),
}
os.makedirs(HERE, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
