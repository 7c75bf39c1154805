#!/usr/bin/env bash
# Converts 10-minute WAV files (IMA ADPCM, and 44100 Hz stereo PCM) to
# 16000 Hz mono 16-bit with `taledeck wav`, beside ffmpeg doing the same.
# Prints the best of three runs of each, in seconds.
set -euo pipefail
build=${1:-build}
host="$build/bin/taledeck"
[ -x "$host" ] || { echo "wavshift.sh: $host not built" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work" TD_MEDIAGRAPH_REGISTRY="$work/classes"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
src="aevalsrc=0.4*sin(2*PI*440*t)+0.1*sin(2*PI*3100*t)|0.3*sin(2*PI*660*t):s=44100:d=600"
ff -f lavfi -i "$src" -c:a adpcm_ima_wav "$work/ima.wav"
ff -f lavfi -i "$src" -c:a pcm_s16le "$work/pcm.wav"
"$host" wav "$work/pcm.wav" "$work/warm.wav" >/dev/null  # installs the filter

now() { date +%s.%N; }
best() {  # best of three runs of "$@"
  local b=""
  for _ in 1 2 3; do
    local t0 t1
    t0=$(now)
    "$@" >/dev/null
    t1=$(now)
    b=$(awk -v a="$t0" -v z="$t1" -v b="$b" 'BEGIN { d = z - a; if (b == "" || d < b) b = d; printf "%.3f", b }')
  done
  echo "$b"
}

printf '%-28s %10s %10s\n' "10 min -> 16 kHz mono" "wavshift" "ffmpeg"
for kind in ima pcm; do
  w=$(best "$host" wav "$work/$kind.wav" "$work/$kind-w.wav" --channels 1 --rate 16000 --bits 16)
  f=$(best ff -i "$work/$kind.wav" -ac 1 -ar 16000 -c:a pcm_s16le "$work/$kind-f.wav")
  printf '%-28s %9ss %9ss\n' "$kind ($(du -h "$work/$kind.wav" | cut -f1))" "$w" "$f"
  # Same samples as ffmpeg's: compare the data after the headers.
  if ! cmp -s <(tail -c +45 "$work/$kind-w.wav") <(ff -i "$work/$kind.wav" -ac 1 -ar 16000 -f s16le -); then
    echo "wavshift.sh: $kind output differs from ffmpeg's" >&2
    exit 1
  fi
done
