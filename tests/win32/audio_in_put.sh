#!/usr/bin/env bash
# taledeck.exe put under Wine reads common audio files through TdAudioIn.dll
# (FFmpeg's decoders, cross-built): files made by the Linux ffmpeg tool, each
# put into a story of an emulated player, listed afterwards.
# Usage: audio_in_put.sh WINDOWS_TALEDECK_EXE WORK
set -euo pipefail
windows=$1 work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work"
command -v ffmpeg >/dev/null || { echo "audio_in_put: the ffmpeg tool is missing (scripts/setup.sh installs it)"; exit 1; }
host() { wine "$windows" --image player.img "$@"; }
host flash create >/dev/null
formats="mp3 m4a ogg flac"
slot=1
for f in $formats; do
  ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=2 -ar 44100 "from-$f.$f"
  host put "$slot" "from-$f.$f" --codec orla >/dev/null || { echo "put from-$f.$f failed"; exit 1; }
  slot=$((slot + 1))
done
list=$(host list)
# Two seconds of ORLA at 24 kbit/s take six 1024-byte units.
for f in $formats; do
  grep -Eq " from-$f +6144\b" <<<"$list" || { echo "no six-unit story from-$f:"; echo "$list"; exit 1; }
done
echo "stories put from $formats"
