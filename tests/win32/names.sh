#!/usr/bin/env bash
# taledeck.exe under Wine with files named in several scripts: put, info,
# convert and list, read back through a pipe as UTF-8. Once under the
# Western code page (1252) and once under the Japanese one (932, from the
# ja_JP.UTF-8 locale): a name outside the code page fails only in convert,
# the one command whose paths go narrow to the codec libraries, with an
# error that names the file and the code page.
# Usage: names.sh WINDOWS_TALEDECK_EXE WORK
set -euo pipefail
windows=$1 work=$2
fail() { echo "win32_names: $*" >&2; exit 1; }
locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8' || fail "the ja_JP.UTF-8 locale is missing (scripts/setup.sh generates it)"
rm -rf "$work" && mkdir -p "$work" && cd "$work"

# name|held by 1252|held by 932
table=(
  "Bear|yes|yes"
  "Bär|yes|no"
  "Медведь|no|yes"
  "くま|no|yes"
  "🐻|no|no"
)
python3 - "${table[@]}" <<'PY'
import math, struct, sys
raw = b''.join(struct.pack('<h', int(8000 * math.sin(i / 10))) for i in range(16000))
hdr = b'RIFF' + struct.pack('<I', 36 + len(raw)) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, 1, 16000, 32000, 2, 16) + \
      b'data' + struct.pack('<I', len(raw))
for row in sys.argv[1:]:
    open(row.split('|')[0] + '.wav', 'wb').write(hdr + raw)
PY

# run LOCALE CODEPAGE COLUMN
run() {
  local loc=$1 cp=$2 column=$3 slot=1
  rm -rf "$loc" && mkdir "$loc"
  host() { LC_ALL=$loc wine "$windows" --image "$loc/player.img" "$@"; }
  host flash create >/dev/null || fail "$loc: flash create"
  for row in "${table[@]}"; do
    IFS='|' read -r name w j <<<"$row"
    local held=$w
    [ "$column" = 932 ] && held=$j
    out=$(host put "$slot" "$name.wav" --codec orla 2>&1) || fail "$loc: put $name.wav: $out"
    out=$(host info "$name.wav" --json 2>&1) || fail "$loc: info $name.wav: $out"
    grep -qF "\"$name.wav\"" <<<"$out" || fail "$loc: info does not name $name.wav: $out"
    if out=$(host convert "$name.wav" "$loc/$name.orla" 2>&1); then
      [ "$held" = yes ] || fail "$loc: convert of $name succeeded outside code page $cp: $out"
      [ -s "$loc/$name.orla" ] || fail "$loc: no $name.orla"
    else
      [ "$held" = no ] || fail "$loc: convert of $name failed: $out"
      grep -qF "$name.wav" <<<"$out" && grep -qF "code page $cp" <<<"$out" ||
        fail "$loc: the error does not name $name.wav and code page $cp: $out"
      [ "$(wc -l <<<"$out")" -eq 1 ] || fail "$loc: more than one error line: $out"
      [ ! -e "$loc/$name.orla" ] || fail "$loc: a failed convert left $name.orla"
    fi
    slot=$((slot + 1))
  done
  list=$(host list | tr -d '\r')
  slot=1
  for row in "${table[@]}"; do
    name=${row%%|*}
    grep -Eq "^ +$slot +[0-9]+  $name " <<<"$list" || fail "$loc: slot $slot does not list $name:"$'\n'"$list"
    slot=$((slot + 1))
  done
  # On a terminal Wine gives the host a console: the list goes out through
  # WriteConsoleW, and the terminal shows the names, not their UTF-8 bytes
  # read in the code page.
  shown=$(LC_ALL=$loc script -qec "wine '$windows' --image '$loc/player.img' list" /dev/null | sed 's/\x1b\[[?0-9;]*[a-zA-Z]//g')
  for name in Bär Медведь くま; do
    grep -qF "$name" <<<"$shown" || fail "$loc: the console does not show $name:"$'\n'"$shown"
  done
  echo "$loc: put, info, convert and list with every name (code page $cp)"
}
run C.UTF-8 1252 1252
run ja_JP.UTF-8 932 932
