#!/usr/bin/env bash
# What the safety net costs for adding a 1 MiB story to a half-full 8 MiB
# player: bytes it reads from the flash, bytes it writes to disk, and the
# time of one replace beside the same replace with TALEDECK_SAFETY=off.
set -euo pipefail
build=${1:-build}
host="$build/bin/taledeck"
[ -x "$host" ] || { echo "no $host"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TALEDECK_STATE_DIR="$work/state"
host=$(realpath "$host")
# replace leaves its staging copies in the current folder.
cd "$work"

# Half full: 30 entries and 4 stories of about 1 MiB each.
"$host" --image "$work/half.img" flash create >/dev/null
for i in $(seq 1 30); do
  head -c 4096 /dev/urandom >"$work/e$i.bin"
  "$host" --image "$work/half.img" replace 1 "$work/e$i.bin" >/dev/null 2>&1
done
for i in 1 2 3 4; do
  head -c $((1000 * 1024 + i * 4096)) /dev/urandom >"$work/s$i.bin"
  "$host" --image "$work/half.img" replace $((i + 1)) "$work/s$i.bin" >/dev/null 2>&1
done
head -c $((1024 * 1024)) /dev/urandom >"$work/new.bin"

run() {  # label, safety setting
  cp "$work/half.img" "$work/p.img"
  rm -rf "$TALEDECK_STATE_DIR" "$work/log"
  local start end
  start=$(date +%s.%N)
  FWPORT_LOG="$work/log" TALEDECK_SAFETY=$2 "$host" --image "$work/p.img" replace 10 "$work/new.bin" >/dev/null 2>&1
  end=$(date +%s.%N)
  local blocks disk
  blocks=$(awk '$1 == "read" { n += $3 } END { print n + 0 }' "$work/log")
  disk=$(du -sb "$TALEDECK_STATE_DIR" 2>/dev/null | cut -f1 || echo 0)
  printf '%-18s %10.3f s %12d bytes read from the flash %10d bytes on disk\n' "$1" \
    "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" $((blocks * 512)) "${disk:-0}"
  echo $((blocks * 512)) "${disk:-0}" >"$work/$1.figures"
}
echo "add a 1 MiB story to a half-full 8 MiB player (one run each)"
run safety-off off
run safety-on on
read -r offRead _ <"$work/safety-off.figures"
read -r onRead onDisk <"$work/safety-on.figures"
echo "the safety net reads $((onRead - offRead)) extra bytes from the flash and writes $onDisk bytes to disk"
