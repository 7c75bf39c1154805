#!/usr/bin/env python3
"""Writes the encoders' WAV reader seeds: plain, extensible, odd chunks,
a streamed (open) data size and a cut file."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def chunk(cid, body, size=None):
    size = len(body) if size is None else size
    return cid + struct.pack("<I", size) + body + (b"\0" if len(body) % 2 else b"")


def fmt(channels, rate=16000, tag=1, bits=16):
    align = channels * bits // 8
    return struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits)


def riff(chunks):
    return b"RIFF" + struct.pack("<I", len(chunks) + 4) + b"WAVE" + chunks


samples = struct.pack("<8h", 0, 1000, -1000, 32767, -32768, 5, -5, 0)
guid = bytes([0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
SEEDS = {
    "mono.wav": riff(chunk(b"fmt ", fmt(1)) + chunk(b"data", samples)),
    "stereo_list.wav": riff(chunk(b"fmt ", fmt(2)) + chunk(b"LIST", b"INFOabc") + chunk(b"data", samples)),
    "extensible.wav": riff(chunk(b"fmt ", fmt(1, tag=0xFFFE) + struct.pack("<HHI", 22, 16, 4) + b"\1\0" + guid)
                           + chunk(b"data", samples)),
    "streamed.wav": riff(chunk(b"fmt ", fmt(1)) + chunk(b"data", samples, 0xFFFFFFFF)),
    "cut.wav": riff(chunk(b"fmt ", fmt(2)) + chunk(b"data", samples, 64))[:-3],
    "data_first.wav": riff(chunk(b"data", samples) + chunk(b"fmt ", fmt(1, rate=8000))),
}
os.makedirs(HERE, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
