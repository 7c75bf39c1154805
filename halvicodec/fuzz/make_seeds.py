#!/usr/bin/env python3
"""Writes the fuzz seeds: small WAV and scrambled inputs for the encoder
target, and ORLA files made from them by `taledeck orla encode` for the
decoder target. Usage: make_seeds.py path/to/taledeck"""
import math
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
KEY = b"f6MFhNehiJpYG2qKV0mxKqeOsF1CbzGOnL7Hu0Kpwp9e13v4U23Rv825GEoBkxA\0"


def wav(samples, rate=16000, extra_chunk=b""):
    data = struct.pack("<%dh" % len(samples), *samples)
    fmt = struct.pack("<4sIHHIIHH", b"fmt ", 16, 1, 1, rate, 2 * rate, 2, 16)
    body = b"WAVE" + fmt + extra_chunk + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def scramble(wav_bytes):
    out = bytearray(b"\0" * 64)
    for k, b in enumerate(wav_bytes):
        out.append(b ^ KEY[(k + 1) % 64])
    return bytes(out)


def tone(n, amp=6000, period=37, start=0):
    return [int(amp * math.sin(2 * math.pi * (i + start) / period)) for i in range(n)]


def put(folder, name, data):
    with open(os.path.join(HERE, "seeds", folder, name), "wb") as f:
        f.write(data)


def main():
    taledeck = sys.argv[1]
    loud_then_quiet = tone(960) + [0] * 3200 + tone(400, 3000)
    inputs = {
        # first byte: bit 0 scrambled, bits 1-3 rate pick, bit 4 silence on
        "tone_16k_20kbit.wav": (0x02, wav(tone(600))),
        "pause_8k_silence.wav": (0x14, wav([s // 8 for s in loud_then_quiet[::4]], 8000)),
        "list_chunk_10k.wav": (0x18, wav(tone(330, 200), 10000, b"LIST" + struct.pack("<I", 4) + b"INFO")),
        "empty_12k.wav": (0x10, wav([], 12000)),
        "tone_14k.hxw": (0x07, scramble(wav(tone(400, 9000, 11), 14000))),
    }
    for name, (pick, data) in inputs.items():
        put("encode", name, bytes([pick]) + data)

    with tempfile.TemporaryDirectory() as tmp:
        def encode(name, samples, rate, kbit, silence=True, rate32000=False):
            src = os.path.join(tmp, "in.wav")
            dst = os.path.join(tmp, "out.orla")
            with open(src, "wb") as f:
                f.write(wav(samples, rate))
            args = [taledeck, "orla", "encode", src, dst, "--rate", str(kbit)]
            if not silence:
                args.append("--no-silence")
            subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
            data = bytearray(open(dst, "rb").read())
            if rate32000:  # same segments read as 640-sample frames
                data[2:6] = struct.pack("<hh", 0, 1)
            put("decode", name, bytes(data))

        encode("pause_16k_16kbit.orla", loud_then_quiet, 16000, 16)
        encode("tone_10k_28kbit.orla", tone(700), 10000, 28, silence=False)
        encode("pause_as_32000.orla", loud_then_quiet[::2], 16000, 20, rate32000=True)
        encode("empty.orla", [], 8000, 24)


if __name__ == "__main__":
    main()
