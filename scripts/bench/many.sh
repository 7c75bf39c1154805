#!/usr/bin/env bash
# Many stories at once: 16 five-minute MP3s (speech and music-like noise)
# onto a blank 16 MiB player with ORLA at 24 kbit/s, and 8 of them with
# Quarn at 32 kbit/s mono, as one `put` of all files against a loop of
# single puts. Prints the speed-up, the erases and programs that Fwport
# logs for both, and the peak memory (largest process).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
taledeck="$build/bin/taledeck"
for tool in ffmpeg espeak-ng python3; do
  command -v "$tool" >/dev/null || { echo "many bench: $tool not found" >&2; exit 1; }
done
[ -x "$taledeck" ] || { echo "many bench: $taledeck not built" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/many_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Half speech (a spoken passage looped to five minutes), half noise shaped
# like music (pink noise under a wandering tone).
espeak-ng -w "$work/speech.wav" -s 150 \
  "Once upon a time a small bear lived at the edge of a great forest. Every morning he walked to the river, \
counted the stones and listened to the birds. One day a fox came by and asked him why he counted the stones." 2>/dev/null
for i in $(seq 1 8); do
  ffmpeg -v error -y -stream_loop -1 -i "$work/speech.wav" -t 300 -af "asetrate=22050*$((95 + i))/100,aresample=22050" \
    -ac 1 -b:a 64k "$work/$(printf '%02d' "$i") Speech.mp3"
  ffmpeg -v error -y -f lavfi -i "anoisesrc=color=pink:amplitude=0.2:seed=$i:duration=300" \
    -f lavfi -i "sine=frequency=$((200 + 40 * i)):duration=300" -filter_complex "amix=inputs=2" \
    -ac 2 -ar 44100 -b:a 128k "$work/$(printf '%02d' $((8 + i))) Music.mp3"
done

python3 - "$work" "$taledeck" <<'PY'
import glob, os, resource, subprocess, sys, time

work, taledeck = sys.argv[1], sys.argv[2]
files = sorted(glob.glob(f"{work}/*.mp3"))
cores = os.cpu_count() or 1
status = 0

def blank(name):
    path = f"{work}/{name}.img"
    with open(path, "wb") as f:
        f.write(b"\xff" * (16 << 20))
    return path

def run(args, image, log):
    env = dict(os.environ, TALEDECK_STATE_DIR=f"{work}/state-{os.path.basename(image)}",
               XDG_DATA_HOME=f"{work}/data", FWPORT_LOG=log)
    p = subprocess.run([taledeck, "--image", image] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=env, cwd=work)
    if p.returncode != 0:
        sys.stderr.write(p.stderr.decode(errors="replace"))
    return p.returncode

def counts(log):
    erases = programs = 0
    data_sectors = set()
    with open(log) as f:
        for line in f:
            if line.startswith("erase "):
                erases += 1
                address = int(line.split()[1], 16)
                if address >= 0x10000:
                    data_sectors.add(address)
            elif line.startswith("write "):
                programs += 1
    return erases, programs, len(data_sectors)

def case(label, chosen, options):
    global status
    one, many = blank(f"{label}-one"), blank(f"{label}-many")
    log_one, log_many = f"{work}/{label}-one.log", f"{work}/{label}-many.log"
    start = time.perf_counter()
    for i, f in enumerate(chosen):
        status |= run(["put", str(i + 1), f] + options, one, log_one)
    single = time.perf_counter() - start
    start = time.perf_counter()
    status |= run(["put", "1"] + chosen + options, many, log_many)
    batch = time.perf_counter() - start
    e1, p1, _ = counts(log_one)
    e2, p2, sectors = counts(log_many)
    # No more files convert at once than there are: 8 files cannot go
    # more than 8 times faster.
    goal = 0.6 * min(cores, len(chosen), 16)
    print(f"{label}: {len(chosen)} files, one by one {single:.1f} s, one put {batch:.1f} s: "
          f"speed-up {single / batch:.2f}x (goal {goal:.1f}x on {cores} cores)")
    print(f"  one by one: {e1} erases, {p1} programs; one put: {e2} erases, {p2} programs "
          f"({sectors} data sectors written, table erases {e2 - sectors})")

case("orla-24", files, ["--rate", "24"])
case("quarn-32-mono", files[:8], ["--codec", "quarn", "--rate", "32"])
peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(f"peak memory (largest process): {peak_kib / 1024:.0f} MiB")
sys.exit(status)
PY
