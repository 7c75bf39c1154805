#!/usr/bin/env bash
# Each module (Name.dll, or the filter module Name.ax) exports exactly the
# names of its .def file, undecorated, and is PE32 for i386.
# Usage: win32_exports.sh OBJDUMP BIN_DIR LIB_DIR DEF...
set -euo pipefail
objdump=$1 bin=$2 lib=$3; shift 3
fail=0
for def in "$@"; do
  name=$(basename "$def" .def)
  dll="$bin/$name.dll"
  [ -f "$dll" ] || dll="$lib/$name.ax"
  [ -f "$dll" ] || { echo "$name: no $name.dll in $bin, no $name.ax in $lib"; fail=1; continue; }
  # One name a line, with its @N and any keyword (PRIVATE, DATA) dropped.
  want=$(sed -n '/^EXPORTS/,$p' "$def" | tail -n +2 | sed 's/;.*//' | awk 'NF { sub(/@[0-9]+$/, "", $1); print $1 }' | sort)
  dump=$("$objdump" -p "$dll")
  grep -q 'file format pei-i386' <<<"$dump" || { echo "$name.dll: not PE32 i386"; fail=1; }
  got=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort)
  if [ "$want" != "$got" ]; then
    echo "$name.dll exports differ from $name.def:"; diff <(echo "$want") <(echo "$got") || true; fail=1
  fi
done
exit $fail
