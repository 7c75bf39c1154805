#!/usr/bin/env python3
"""Writes the starting inputs of the table fuzz target into seeds/.

An input is six control bytes (geometry, fault, file to drop, new size / 4
as 16 bits, flags) followed by the bytes from flash address 0 on.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SIG = b".\0F\0A\0T\0"


def table(files, count=None, first_offset=None, hardware=(0xFFFF, 0xFFFF, 0xFFFF)):
    count = len(files) if count is None else count
    head = SIG + struct.pack("<HHIHHHH", count, 1024, 0x40000, 0xFFFF, *hardware) + b"\xff" * 8
    chain = 32 * (len(files) + 1)
    entries, chains = b"", b""
    for i, (name, clusters) in enumerate(files):
        offset = first_offset if i == 0 and first_offset is not None else chain
        units = name.encode("utf-16-le")[:28]
        entries += struct.pack("<I", offset) + units + b"\0" * (28 - len(units))
        body = b"".join(struct.pack("<H", k) for k in clusters) + b"\xff\xff"
        chains += body
        chain += len(body)
    return head + entries + chains


def control(geometry=0, fault=0, fault_at=0, drop=0, new_size=3000, flags=0):
    return bytes([geometry, (fault << 5) | fault_at, drop]) + struct.pack("<H", new_size // 4) + bytes([flags])


THREE = table([("Bear", range(0, 5)), ("Fox", range(8, 12)), ("Owl", [12])])
SEEDS = {
    "blank": control(),
    "three_files": control(drop=1) + THREE,
    "three_files_keep_all": control(flags=4 | 8) + THREE,
    "three_files_program_state": control(flags=1 | 2 | 32 | 64) + THREE,
    "wide_sectors": control(geometry=1, new_size=70 * 1024)
    + table([("A", range(0, 70)), ("B", range(128, 228)), ("C", [])]),
    "incomplete_sector": control(geometry=2, new_size=5000) + table([("A", [0, 1, 81]), ("B", [2, 3])]),
    "default_cluster_size": control(geometry=3) + THREE,
    "odd_sectors": control(geometry=4, new_size=7000) + table([("A", [0, 1]), ("B", [5])]),
    "unmounted": control(geometry=5) + THREE,
    "small_units_wide": control(geometry=7) + table([("A", range(0, 70))]),
    "low_data_start": control(geometry=8, new_size=20000) + THREE,
    "two_sectors": control(geometry=9, new_size=4096) + table([("A", [0, 1, 2])]),
    "outside_and_twice": control(drop=0) + table([("A", [0, 1, 200]), ("B", [1, 2]), ("C", [3])]),
    "empty_chains": control(drop=1) + table([("", []), ("Empty", []), ("Full", range(0, 64))]),
    "no_room": control(new_size=60000) + THREE,
    "huge_file_count": control() + table([("A", [0])], count=0xFFFF),
    "directory_at_limit": control() + table([("A", [0])], count=2046),
    "offset_past_limit": control() + table([("A", [0])], first_offset=0xFFFF),
    "offset_at_limit": control() + table([("A", [0])], first_offset=0xFFFE),
    "offset_in_directory": control() + table([("A", [0]), ("B", [1])], first_offset=40),
    "no_terminator": control() + table([("A", [])])[:64] + struct.pack("<H", 0) * (0x10200 // 2),
    "fourteen_units": control() + table([("ABCDEFGHIJKLMN", [0, 1]), ("XYZ", [4])]),
}
for kind, at in [(1, 1), (1, 3), (2, 1), (2, 2), (2, 4), (3, 2), (4, 1), (4, 3), (4, 5)]:
    SEEDS[f"fault_{kind}_{at}"] = control(fault=kind, fault_at=at, drop=1, flags=8) + THREE

for name, data in SEEDS.items():
    with open(os.path.join(HERE, "seeds", name), "wb") as f:
        f.write(data)
