#!/usr/bin/env bash
# Instructions per frame of the G.722.1 frame codec, counted by callgrind
# (independent of machine load). Usage: g7221_callgrind.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
driver="$build/tools/g7221_frames"
shared="$(cd "$(dirname "$0")/../.." && pwd)/testdata/g7221"
if ! command -v valgrind >/dev/null; then
  echo "valgrind not installed; skipping"
  exit 0
fi
if [ ! -x "$driver" ]; then
  echo "missing $driver (build with TD_BENCH=ON)" >&2
  exit 1
fi

count() {  # instructions of one run
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

few=20
many=120
printf '%-8s %-6s %-5s %16s\n' direction frame bits instructions/frame
for run in "320 480" "640 640"; do
  set -- $run
  len=$1 bits=$2
  for dir in encode decode; do
    extra=()
    [ "$dir" = decode ] && extra=("$shared/speech_${len}_${bits}.bit")
    a=$(count "$driver" "$dir" "$len" "$bits" "$few" "${extra[@]}")
    b=$(count "$driver" "$dir" "$len" "$bits" "$many" "${extra[@]}")
    printf '%-8s %-6s %-5s %16d\n' "$dir" "$len" "$bits" $(( (b - a) / (many - few) ))
  done
done
