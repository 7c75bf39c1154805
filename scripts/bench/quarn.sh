#!/usr/bin/env bash
# Quarn decoder speed beside ffmpeg and mpg123: 60 s of 48000 Hz stereo at
# 192 kbit/s and 60 s of 22050 Hz mono at 32 kbit/s, encoded by ffmpeg's
# mp2 encoder; the public decoders read the plain streams, ours the masked
# ones. User time per decode (mean of 25 interleaved runs), in one run of
# this script. The decoder runs in build/tools/quarn_decode, which loads
# only this library; `taledeck mrc decode` is timed too, for the host's
# start-up (it links every library of the suite).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
taledeck="$build/bin/taledeck"
decoder="$build/tools/quarn_decode"
for tool in ffmpeg mpg123 python3; do
  command -v "$tool" >/dev/null || { echo "quarn bench: $tool not found" >&2; exit 1; }
done
for exe in "$taledeck" "$decoder"; do
  [ -x "$exe" ] || { echo "quarn bench: $exe not built" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quarn_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

signal="aevalsrc=0.3*sin(2*PI*(220+30*sin(0.7*t))*t)+0.15*sin(2*PI*1760*t)*sin(3*t)+0.08*(random(0)-0.5)|0.3*sin(2*PI*(330+20*sin(0.5*t))*t)+0.12*sin(2*PI*2640*t)*cos(2*t)+0.08*(random(1)-0.5)"
ffmpeg -v error -y -f lavfi -i "$signal:s=48000:d=60" -c:a mp2 -b:a 192k "$work/st48.mp2"
ffmpeg -v error -y -f lavfi -i "$signal:s=22050:d=60" -ac 1 -c:a mp2 -b:a 32k "$work/mono22.mp2"

python3 - "$work" "$taledeck" "$decoder" <<'PY'
import os, resource, statistics, subprocess, sys

work, taledeck, decoder = sys.argv[1], sys.argv[2], sys.argv[3]
MASK = 0x9E37

def mask(src, dst):
    data = open(src, "rb").read()
    if len(data) % 2:
        data += b"\0"
    out = bytearray(len(data) + 4)
    for i in range(0, len(data), 2):
        w = ((data[i] << 8) | data[i + 1]) ^ MASK
        out[i], out[i + 1] = w >> 8, w & 0xFF
    for k, w in enumerate((0xFFFD ^ MASK, 0xE1F6 ^ MASK)):
        out[len(data) + 2 * k], out[len(data) + 2 * k + 1] = w >> 8, w & 0xFF
    open(dst, "wb").write(out)

def user_times(cmds, runs=25):
    # Interleaved runs, so that a busy moment of the machine hits every tool.
    times = [[] for _ in cmds]
    for _ in range(runs):
        for i, cmd in enumerate(cmds):
            before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times[i].append(resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime - before)
    # User time is counted in scheduler ticks; the mean of many runs is not.
    return [(statistics.mean(t), statistics.median(t)) for t in times]

for name, label in (("st48", "48000 Hz stereo 192 kbit/s"), ("mono22", "22050 Hz mono 32 kbit/s")):
    mp2, mrc = f"{work}/{name}.mp2", f"{work}/{name}.mrc"
    mask(mp2, mrc)
    wav = f"{work}/{name}.wav"
    ours, host, mpg, ff = user_times([
        [decoder, mrc, wav],
        [taledeck, "mrc", "decode", mrc, f"{work}/{name}_host.wav"],
        ["mpg123", "-q", "-w", f"{work}/{name}_mpg123.wav", mp2],
        ["ffmpeg", "-v", "error", "-y", "-i", mp2, f"{work}/{name}_ffmpeg.wav"],
    ])
    samples = (os.path.getsize(wav) - 44) // 2
    ref = (os.path.getsize(f"{work}/{name}_mpg123.wav") - 44) // 2
    print(f"{label}, 60 s ({samples} samples; mpg123 {ref}):")
    for tool, t in (("HvxQuarnDec", ours), ("mpg123", mpg), ("ffmpeg", ff), ("taledeck mrc", host)):
        print(f"  {tool:12s} user {t[0] * 1000:7.1f} ms mean, {t[1] * 1000:7.1f} ms median")
    ratio = lambda a, b: a / b if b > 0 else float("inf")
    print(f"  ratio of means HvxQuarnDec/mpg123 {ratio(ours[0], mpg[0]):.2f}, HvxQuarnDec/ffmpeg {ratio(ours[0], ff[0]):.2f}"
          f" (below 1: faster)")
PY
