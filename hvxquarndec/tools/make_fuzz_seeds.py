#!/usr/bin/env python3
"""Writes the fuzz seeds: the first few frames of some shared streams (each
cut on a word boundary and closed with the end marker), a few hand-made
edge files, and A-B files cut from the stream seeds by `taledeck mrc ab`.

Usage: make_fuzz_seeds.py SHARED_QUARN_DIR TALEDECK SEEDS_DIR
"""
import os
import subprocess
import sys

MASK = 0x9E37
CUT = 2400  # bytes of stream per seed

STREAMS = [
    "m1_44100_js_192k_crc_tl_music.mrc",
    "m1_32000_dc_064k_tl_music.mrc",
    "m1_48000_mono_032k_tl_music.mrc",
    "m1_48000_st_384k_crc_tl_speech.mrc",
    "m2_22050_mono_016k_ff_speech.mrc",
    "m2_24000_mono_024k_crc_tl_speech.mrc",
    "m2_16000_js_064k_tl_music.mrc",
    "m25_08000_st_032k_ff_speech.mrc",
    "m25_11025_js_112k_tl_music.mrc",
]


def masked(words):
    out = bytearray()
    for w in words:
        w ^= MASK
        out += bytes((w >> 8, w & 0xFF))
    return bytes(out)


MARKER = masked([0xFFFD, 0xE1F6])


def ab_header(rate_code, start_bit, frames, words):
    fields = [0x0E1F, rate_code, 0x0FFF, start_bit, 0, frames & 0xFFFF, frames >> 16, words & 0xFFFF, words >> 16]
    return b"".join(v.to_bytes(2, "little") for v in fields)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    shared, taledeck, seeds = sys.argv[1:]
    streams = os.path.join(seeds, "stream")
    abfiles = os.path.join(seeds, "abfile")
    os.makedirs(streams, exist_ok=True)
    os.makedirs(abfiles, exist_ok=True)

    cut = []
    for name in STREAMS:
        data = open(os.path.join(shared, name), "rb").read()[:CUT]
        path = os.path.join(streams, name.replace(".mrc", "_cut.mrc"))
        open(path, "wb").write(data + MARKER)
        cut.append(path)
    first = open(cut[0], "rb").read()
    specials = {
        "marker_only.mrc": MARKER,
        "marker_twice_first.mrc": masked([0xFFFD, 0xFFFD, 0xE1F6]) + first[:600],
        "no_marker_odd.mrc": first[:1201],
        "ab_header_only.mrc": ab_header(3, 0, 39, 0),
        "ab_header_stream.mrc": ab_header(3, 0, 5, 600) + first[:1200],
        # A skip block (all bits of 0xE1F) ahead of the first frame.
        "skip_block.mrc": masked([0xE1F0, 0x0000]) + first[:1200] + MARKER,
    }
    for name, data in specials.items():
        open(os.path.join(streams, name), "wb").write(data)

    # A-B files: real segments, and damaged headers.
    for i, path in enumerate(cut[:5]):
        out = os.path.join(abfiles, os.path.basename(path).replace("_cut.mrc", ".ab"))
        subprocess.run([taledeck, "mrc", "ab", path, str(20 + 10 * i), str(150 + 40 * i), out],
                       check=True, stdout=subprocess.DEVNULL)
    seg = open(os.path.join(abfiles, os.path.basename(cut[0]).replace("_cut.mrc", ".ab")), "rb").read()
    damaged = {
        "short_header.ab": seg[:11],
        "huge_frame_count.ab": seg[:10] + (0x7FFFFFFF).to_bytes(4, "little") + seg[14:],
        "word_count_beyond.ab": seg[:14] + (0x7FFFFFFF).to_bytes(4, "little") + seg[18:],
        "start_bit_negative.ab": seg[:6] + (0x8001).to_bytes(2, "little") + seg[8:],
        "rate_code_unknown.ab": seg[:2] + (0xFFFF).to_bytes(2, "little") + seg[4:],
        "header_only.ab": seg[:18],
    }
    for name, data in damaged.items():
        open(os.path.join(abfiles, name), "wb").write(data)


if __name__ == "__main__":
    main()
