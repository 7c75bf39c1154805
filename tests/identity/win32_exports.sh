#!/usr/bin/env bash
# Each DLL exports exactly the names of its .def file, undecorated, and is
# PE32 for i386.  Usage: win32_exports.sh OBJDUMP BIN_DIR DEF...
set -euo pipefail
objdump=$1 bin=$2; shift 2
fail=0
for def in "$@"; do
  name=$(basename "$def" .def)
  dll="$bin/$name.dll"
  want=$(sed -n '/^EXPORTS/,$p' "$def" | tail -n +2 | sed 's/[[:space:]]//g; s/@[0-9]*$//' | grep -v '^$' | sort)
  dump=$("$objdump" -p "$dll")
  grep -q 'file format pei-i386' <<<"$dump" || { echo "$name.dll: not PE32 i386"; fail=1; }
  got=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort)
  if [ "$want" != "$got" ]; then
    echo "$name.dll exports differ from $name.def:"; diff <(echo "$want") <(echo "$got") || true; fail=1
  fi
done
exit $fail
