#!/usr/bin/env bash
# The Linux host and taledeck.exe under Wine give the same bytes for the same
# inputs: ORLA encoding and decoding of every G.722.1 vector, Quarn decoding
# and A-B files of every shared stream, Toneshaper with ten bands, and a
# flash image after 31 stories (all three codecs), a defragmentation and an
# export, and stories put from MP3, MP2 and FLAC files (Vorbis and AAC files
# too, reported only: their decoders are float).  Usage: win32_identity.sh LINUX_TALEDECK WINDOWS_TALEDECK_EXE TESTDATA WORK
set -euo pipefail
linux=$1 windows=$2 data=$3 work=$4
rm -rf "$work" && mkdir -p "$work/in" "$work/lin" "$work/win"
export LC_ALL=C.UTF-8
fail=0 checked=0
# 1 while the outputs of float decoders are compared: differences reported only.
report_only=0

# run SIDE ARGS...: the host of that side, in that side's folder.
run() {
  local side=$1; shift
  if [ "$side" = lin ]; then (cd "$work/lin" && "$linux" "$@"); else (cd "$work/win" && wine "$windows" "$@"); fi
}
# both ARGS... then compare the named outputs (relative to each side's folder).
both_then_compare() {
  local outputs=$1; shift
  local rl=0 rw=0
  run lin "$@" >/dev/null 2>&1 || rl=$?
  run win "$@" >/dev/null 2>&1 || rw=$?
  if [ $rl -ne $rw ]; then echo "DIFFERENT exit status ($rl vs $rw): $*"; fail=1; fi
  last_status=$rl
  for o in $outputs; do
    # A refused input (the empty stream) leaves no output on either side.
    if [ $rl -ne 0 ] && [ ! -e "$work/lin/$o" ] && [ ! -e "$work/win/$o" ]; then continue; fi
    checked=$((checked + 1))
    if cmp -s "$work/lin/$o" "$work/win/$o"; then continue; fi
    if [ $report_only -eq 1 ]; then echo "differs (float decoder, reported only): $o after: $*"; continue; fi
    echo "DIFFERENT $o after: $*"; fail=1
  done
}

# Inputs: the vectors' raw samples as 16 kHz mono WAV files, a 44.1 kHz
# stereo signal, ten bands of settings.
python3 - "$data" "$work/in" <<'PY'
import math, struct, sys, os, csv
data, out = sys.argv[1], sys.argv[2]
def wav(path, rate, channels, frames):
    raw = b''.join(struct.pack('<h', s) for s in frames)
    hdr = b'RIFF' + struct.pack('<I', 36 + len(raw)) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, channels, rate,
          rate * channels * 2, channels * 2, 16) + b'data' + struct.pack('<I', len(raw))
    open(path, 'wb').write(hdr + raw)
rows = list(csv.DictReader(open(os.path.join(data, 'g7221', 'manifest.tsv')), delimiter='\t'))
jobs = set()
for r in rows:
    if not r['input'].endswith('.pcm'):
        continue  # decoder-only vectors
    kbps = int(r['bits_per_frame']) * 50 // 1000
    jobs.add((r['input'], kbps if kbps in (16, 20, 24, 28, 32) else 24))
for name in sorted({j[0] for j in jobs}):
    pcm = open(os.path.join(data, 'g7221', name), 'rb').read()
    samples = struct.unpack('<%dh' % (len(pcm) // 2), pcm[:len(pcm) // 2 * 2])
    wav(os.path.join(out, name[:-4] + '.wav'), 16000, 1, samples)
with open(os.path.join(out, 'orla_jobs.txt'), 'w') as f:
    for name, kbps in sorted(jobs):
        f.write('%s %d\n' % (name[:-4], kbps))
st = []
for i in range(44100 * 3):
    t = i / 44100.0
    st.append(int(9000 * math.sin(2 * math.pi * 220 * t) + 3000 * math.sin(2 * math.pi * 3100 * t)))
    st.append(int(8000 * math.sin(2 * math.pi * 330 * t * (1 + t / 6))))
wav(os.path.join(out, 'stereo44.wav'), 44100, 2, st)
with open(os.path.join(out, 'bands.ini'), 'w') as f:
    for b, (fc, g) in enumerate(zip([31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000],
                                    [3, -2, 4, 0, -6, 5, 2, -3, 6, -1]), 1):
        f.write('[Band%d]\nfreqC=%d\ngain=%d\n' % (b, fc, g))
PY
for side in lin win; do cp "$work"/in/* "$work/$side/"; cp "$data"/quarn/*.mrc "$work/$side/"; done

while read -r name kbps; do
  both_then_compare "$name-$kbps.orla" orla encode "$name.wav" "$name-$kbps.orla" --rate "$kbps" --no-silence
  both_then_compare "$name-$kbps.wav" orla decode "$name-$kbps.orla" "$name-$kbps.wav"
done < "$work/in/orla_jobs.txt"

for mrc in "$data"/quarn/*.mrc; do
  base=$(basename "$mrc" .mrc)
  both_then_compare "$base.wav" mrc decode "$base.mrc" "$base.wav"
  both_then_compare "$base.ab" mrc ab "$base.mrc" 100 900 "$base.ab"
done

both_then_compare "toned.wav" tone stereo44.wav toned.wav --settings bands.ini

# Compressed inputs, made by the Linux ffmpeg tool from noise and a beeping
# tone: TdAudioIn takes the fixed-point MPEG audio decoders on both systems,
# and FLAC is integer throughout, so the stories must match byte for byte.
# Vorbis and AAC decode in floating point (tables from each system's maths
# library, SIMD paths that differ by build): same exit status required,
# the bytes only reported.
command -v ffmpeg >/dev/null || { echo "the ffmpeg tool is missing (scripts/setup.sh installs it)"; exit 1; }
(cd "$work/in" &&
  ffmpeg -v error -y -f lavfi -i "anoisesrc=color=pink:duration=4:amplitude=0.3:seed=7" \
    -f lavfi -i "sine=frequency=300:duration=4:beep_factor=3" \
    -filter_complex "[0][1]amerge=inputs=2,aformat=s16" -ar 44100 music.wav &&
  ffmpeg -v error -y -i music.wav -b:a 128k music.mp3 &&
  ffmpeg -v error -y -i music.wav -ac 1 -ar 22050 -b:a 48k speech.mp3 &&
  ffmpeg -v error -y -i music.wav -c:a mp2 -ac 1 -ar 32000 music.mp2 &&
  ffmpeg -v error -y -i music.wav music.flac &&
  ffmpeg -v error -y -i music.wav -sample_fmt s32 -ar 48000 music24.flac &&
  ffmpeg -v error -y -i music.wav music.ogg &&
  ffmpeg -v error -y -i music.wav music.m4a) || { echo "cannot make the compressed inputs"; exit 1; }
for side in lin win; do cp "$work"/in/music* "$work"/in/speech* "$work/$side/"; done
# put_from FILE: a blank player, then FILE as an ORLA and a Quarn story.
put_from() {
  local img="from-${1//./-}.img"
  both_then_compare "$img" --image "$img" flash create
  local codec slot=1
  for codec in orla quarn; do
    both_then_compare "$img" --image "$img" put $slot "$1" --codec $codec
    [ "$last_status" -eq 0 ] || { echo "put $1 --codec $codec failed on Linux"; fail=1; }
    slot=$((slot + 1))
  done
}
for f in music.mp3 speech.mp3 music.mp2 music.flac music24.flac; do put_from "$f"; done
report_only=1
for f in music.ogg music.m4a; do put_from "$f"; done
report_only=0

# The flash: 31 stories through put (the three codecs in turn) and replace,
# then a defragmentation and an export.
both_then_compare "player.img" --image player.img flash create
run lin orla encode chirp_320.wav story.orla --rate 20 >/dev/null 2>&1
run win orla encode chirp_320.wav story.orla --rate 20 >/dev/null 2>&1
codecs=(orla quarn brisk)
for i in $(seq 1 31); do
  slot=$(( (i * 7) % 40 + 1 ))
  if [ $((i % 4)) -eq 0 ]; then
    both_then_compare "player.img" --image player.img replace "$slot" story.orla
  else
    both_then_compare "player.img" --image player.img put "$slot" stereo44.wav --codec "${codecs[$((i % 3))]}"
  fi
done
both_then_compare "player.img" --image player.img flash defrag
# Slot 8 holds the first story put (slot = 7 i mod 40 + 1).
both_then_compare "exported.bin player.img" --image player.img export 8 exported.bin

echo "$checked outputs compared"
[ $fail -eq 0 ] && [ -s "$work/lin/exported.bin" ] && echo "identical" || exit 1
