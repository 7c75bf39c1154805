#!/usr/bin/env bash
# Peak memory (maximum resident set) of one `taledeck put` of a two-hour
# story that fits: ORLA at 16 kbit/s onto a blank 16 MiB player. Only the
# put process itself is measured.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
taledeck="$build/bin/taledeck"
for tool in ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "long put bench: $tool not found" >&2; exit 1; }
done
[ -x "$taledeck" ] || { echo "long put bench: $taledeck not built" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/long_put_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -y -f lavfi -i "sine=frequency=300:duration=7200" -ar 16000 -c:a flac "$work/long.flac"

python3 - "$work" "$taledeck" <<'PY'
import os, resource, subprocess, sys, time

work, taledeck = sys.argv[1], sys.argv[2]
image = f"{work}/player.img"
with open(image, "wb") as f:
    f.write(b"\xff" * (16 << 20))
env = dict(os.environ, TALEDECK_STATE_DIR=f"{work}/state", XDG_DATA_HOME=f"{work}/data")
start = time.perf_counter()
p = subprocess.Popen([taledeck, "--image", image, "put", "1", f"{work}/long.flac", "--rate", "16"],
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, cwd=work)
out, err = p.communicate()
wall = time.perf_counter() - start
# ru_maxrss of the children waited for so far: this put alone.
peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
last = (out or err).decode(errors="replace").strip().splitlines()
print(f"put of a two-hour ORLA story (16 kbit/s, 16 MiB player): exit {p.returncode}, "
      f"peak memory {peak_kib / 1024:.0f} MiB, {wall:.1f} s")
if last:
    print(f"  {last[-1]}")
sys.exit(p.returncode)
PY
