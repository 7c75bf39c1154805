#!/usr/bin/env bash
# Writes the conversion fuzzer's seeds: tiny WAV files of the formats the
# wrapper decodes, plus a few hand-made layouts (inputs that fuzzing once
# found slow or faulty are kept beside them). Run from anywhere; needs
# ffmpeg and python3.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/seeds
mkdir -p "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
src="aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*1250*t):s=8000:d=0.04"
for c in pcm_u8 pcm_s16le pcm_s24le pcm_s32le pcm_f32le pcm_f64le pcm_alaw pcm_mulaw adpcm_ima_wav adpcm_ms; do
  ff -f lavfi -i "$src" -c:a "$c" -f wav "$out/$c.wav"
done
ff -f lavfi -i "$src" -ac 1 -c:a libgsm_ms -f wav "$out/gsm_ms.wav"
ff -f lavfi -i "${src/s=8000/s=16000}" -ac 1 -c:a mp2 -b:a 32k -f wav "$out/mp2.wav"
ff -f lavfi -i "$src" -ac 1 -c:a libmp3lame -b:a 8k -f wav "$out/mp3.wav"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def chunk(tag, body):
    return tag + struct.pack('<I', len(body)) + body + (b'\0' if len(body) & 1 else b'')
def riff(*chunks):
    body = b'WAVE' + b''.join(chunks)
    return b'RIFF' + struct.pack('<I', len(body)) + body
pcm = bytes(range(0, 200, 2)) * 2
fmt16 = struct.pack('<HHIIHH', 1, 1, 8000, 16000, 2, 16)
# WAVE_FORMAT_EXTENSIBLE, PCM sub-format, 24 in 32 bits
sub = struct.pack('<IHH', 1, 0, 0x10) + bytes([0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
ext = struct.pack('<HHIIHHHHI', 0xFFFE, 2, 8000, 64000, 8, 32, 22, 24, 3) + sub
open(f'{out}/extensible.wav', 'wb').write(riff(chunk(b'fmt ', ext), chunk(b'data', pcm * 2)))
# format after the data, an odd chunk between
open(f'{out}/fmt_after_data.wav', 'wb').write(riff(chunk(b'data', pcm), chunk(b'junk', b'abc'), chunk(b'fmt ', fmt16)))
# data size beyond the end of the file
d = riff(chunk(b'fmt ', fmt16), chunk(b'data', pcm))
d = d[:40] + struct.pack('<I', 0x7FFFFFF0) + d[44:]
open(f'{out}/data_too_long.wav', 'wb').write(d)
PY
ls -l "$out"
