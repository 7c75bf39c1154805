#!/usr/bin/env bash
# Speed of the Windows build under Wine against the Linux build, in one run:
# ORLA encoding of 120 s of 16 kHz audio and Quarn decoding of every shared
# stream ten times, each through the host of both builds. Skipped without a
# Windows build (make windows).
set -euo pipefail
build=$(realpath "${1:-build}")
win=$(realpath -m "${WIN_BUILD:-$(dirname "$build")/build-win32}")
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ ! -f "$win/bin/taledeck.exe" ]; then echo "win32_ratio: no $win/bin/taledeck.exe, skipped"; exit 0; fi
export WINEPREFIX=$win/wineprefix WINEDEBUG=-all WINEPATH="Z:$win/bin"
mkdir -p "$WINEPREFIX"
wineserver -p 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT
wine cmd /c exit >/dev/null 2>&1 || true
work=$(mktemp -d) && trap 'rm -rf "$work"; wineserver -k 2>/dev/null || true' EXIT
python3 - "$work/speech.wav" <<'PY'
import math, struct, sys
n = 16000 * 120
s = [int(7000 * math.sin(2 * math.pi * (200 + 150 * math.sin(i / 9000.0)) * i / 16000.0) * (0.6 + 0.4 * math.sin(i / 2300.0))) for i in range(n)]
raw = struct.pack('<%dh' % n, *s)
open(sys.argv[1], 'wb').write(b'RIFF' + struct.pack('<I', 36 + len(raw)) + b'WAVEfmt ' +
    struct.pack('<IHHIIHH', 16, 1, 1, 16000, 32000, 2, 16) + b'data' + struct.pack('<I', len(raw)) + raw)
PY
# One long Quarn stream, so that the decoding and not the start of a
# process is measured.
"$build/bin/taledeck" convert "$work/speech.wav" "$work/long.mrc" --codec quarn --rate 64 >/dev/null
now() { python3 -c 'import time; print(time.time())'; }
elapsed() { python3 -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$1" "$2"; }
# JOB HOST...: wall time of that job with that host.
orla() {
  local t0; t0=$(now)
  (cd "$work" && rm -f out.orla && "$@" orla encode speech.wav out.orla --rate 24 --no-silence >/dev/null && [ -s out.orla ])
  elapsed "$t0" "$(now)"
}
quarn() {
  local t0; t0=$(now)
  (cd "$work" && rm -f out.wav && "$@" mrc decode long.mrc out.wav >/dev/null && [ -s out.wav ])
  elapsed "$t0" "$(now)"
}
for job in orla quarn; do
  l=$($job "$build/bin/taledeck")
  w=$($job wine "$win/bin/taledeck.exe")
  python3 -c "import sys; l, w = map(float, sys.argv[2:]); print('%-6s linux %7.2f s   windows under wine %7.2f s   ratio %.2f' % (sys.argv[1], l, w, w / l))" "$job" "$l" "$w"
done
