#!/usr/bin/env bash
# The main job on the emulated player, from nothing: a blank 8 MiB player,
# a spoken story, `taledeck put`, the story list, and the story read back
# from the player and decoded to a WAV file.
#
#   bash scripts/demo.sh [BUILD_DIR]
#   DEMO_CODEC=orla|quarn|brisk  encoder of the story (default orla)
#   DEMO_DIR=PATH                where the demo's files go (default BUILD_DIR/demo)
set -euo pipefail

build=${1:-build}
host="$build/bin/taledeck"
codec=${DEMO_CODEC:-orla}
demo=${DEMO_DIR:-$build/demo}

say() { printf '\n== %s\n' "$*"; }
die() { printf 'demo: %s\n' "$*" >&2; exit 1; }

[ -x "$host" ] || die "no host at $host (run 'make build' first)"
command -v espeak-ng >/dev/null || die "espeak-ng is missing (run 'make setup')"
case "$codec" in quarn | orla | brisk) ;; *) die "DEMO_CODEC must be quarn, orla or brisk" ;; esac

rm -rf "$demo"
mkdir -p "$demo/seed"
demo=$(cd "$demo" && pwd)
host=$(cd "$(dirname "$host")" && pwd)/taledeck
image="$demo/player.img"
export TALEDECK_IMAGE="$image"

say "A blank 8 MiB player ($image)"
"$host" flash create --chip GD25Q64
"$host" status

# A real player carries 30 entries of its own before the story slots
# (slot 1 is table position 30); give the blank one placeholders for them.
say "The player's own 30 entries"
(
  cd "$demo/seed"
  for i in $(seq -w 1 30); do
    printf 'player entry %s\n' "$i" >"sys$i.bin"
    "$host" replace --position $((10#$i - 1)) "sys$i.bin" >/dev/null 2>&1 || die "cannot write entry $i"
  done
)
echo "30 entries written"

say "A spoken story (espeak-ng)"
story="$demo/Little Bear.wav"
espeak-ng -s 150 -w "$story" \
  "Once upon a time, a little bear lived at the edge of a great forest. \
Every evening he counted the stars, and every night he fell asleep before he reached one hundred."
echo "$story"

say "taledeck put 1 ... --codec $codec"
"$host" put 1 "$story" --codec "$codec"

say "taledeck list"
"$host" list

say "The story read back from the player and decoded"
exported="$demo/story1.$([ "$codec" = brisk ] && echo wav || echo mrc)"
"$host" export 1 "$exported"
decoded="$demo/story1_decoded.wav"
case "$codec" in
  quarn) "$host" mrc decode "$exported" "$decoded" ;;
  orla) "$host" orla decode "$exported" "$decoded" ;;
  # The export is padded to whole clusters; the RIFF sizes say where the file ends.
  brisk) sox -q "$exported" -e signed-integer -b 16 "$decoded" ;;
esac
echo
echo "demo: the story as the player holds it, decoded: $decoded"
