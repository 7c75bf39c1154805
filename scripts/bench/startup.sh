#!/usr/bin/env bash
# The host as a whole process beside mpg123: `taledeck mrc decode` of 60 s
# streams (48000 Hz stereo 192 kbit/s, 22050 Hz mono 32 kbit/s) against
# `mpg123 -w` of the same plain stream, wall time, median of 9 alternating
# runs in this one run; then the host's shared objects. The peak memory of a
# two-hour put is long_put.sh's.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
taledeck="$build/bin/taledeck"
for tool in ffmpeg mpg123 python3; do
  command -v "$tool" >/dev/null || { echo "startup bench: $tool not found" >&2; exit 1; }
done
[ -x "$taledeck" ] || { echo "startup bench: $taledeck not built" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/startup_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

signal="aevalsrc=0.3*sin(2*PI*(220+30*sin(0.7*t))*t)+0.08*(random(0)-0.5)|0.3*sin(2*PI*(330+20*sin(0.5*t))*t)+0.08*(random(1)-0.5)"
ffmpeg -v error -y -f lavfi -i "$signal:s=48000:d=60" -c:a mp2 -b:a 192k "$work/st48.mp2"
ffmpeg -v error -y -f lavfi -i "$signal:s=22050:d=60" -ac 1 -c:a mp2 -b:a 32k "$work/mono22.mp2"

python3 - "$work" "$taledeck" <<'PY'
import os, statistics, subprocess, sys, time

work, taledeck = sys.argv[1], sys.argv[2]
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

def wall(cmds, runs=9):
    times = [[] for _ in cmds]
    for _ in range(runs):
        for i, cmd in enumerate(cmds):
            start = time.perf_counter()
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times[i].append(time.perf_counter() - start)
    return [statistics.median(t) for t in times]

print(f"{'stream':28} {'taledeck':>10} {'mpg123':>10} {'ratio':>6}")
for name, label in (("st48", "48000 Hz stereo 192 kbit/s"), ("mono22", "22050 Hz mono 32 kbit/s")):
    mp2, mrc = f"{work}/{name}.mp2", f"{work}/{name}.mrc"
    mask(mp2, mrc)
    host, mpg = wall([[taledeck, "mrc", "decode", mrc, f"{work}/{name}-host.wav"],
                      ["mpg123", "-q", "-w", f"{work}/{name}-mpg.wav", mp2]])
    print(f"{label:28} {host*1000:8.1f} ms {mpg*1000:8.1f} ms {host/mpg:6.2f}")

libs = subprocess.run(["ldd", taledeck], capture_output=True, text=True).stdout.strip().splitlines()
print(f"shared objects loaded at start: {len(libs)}")

PY
