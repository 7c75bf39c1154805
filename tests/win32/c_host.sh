#!/usr/bin/env bash
# examples/story_host.c built with the mingw C compiler against the shipped
# headers (include/) and import libraries (lib/*.dll.a), run under Wine
# beside the DLLs: check the player, list its stories, replace one.
# Usage: c_host.sh CC BUILD SOURCE WINDOWS_TALEDECK_EXE WORK
set -euo pipefail
cc=$1 build=$2 src=$3 taledeck=$4 work=$5
fail() { echo "win32_c_host: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work" && cd "$work"
"$cc" -std=c99 -Wall -Wextra -Werror -pedantic -I"$build/include" "$src/examples/story_host.c" \
  "$build/lib/TaleDeck.dll.a" -o story_host.exe
# Beside the DLLs, as a host ships; the GCC runtime is there too.
cp story_host.exe "$build/bin/story_host_test.exe"
trap 'rm -f "$build/bin/story_host_test.exe"' EXIT
host() { wine "$build/bin/story_host_test.exe" "$@"; }

wine "$taledeck" --image player.img flash create >/dev/null
FWPORT_IMAGE=$(winepath -w "$work/player.img" 2>/dev/null)
export FWPORT_IMAGE
unset FWPORT_FAULT FWPORT_JEDEC

out=$(host list) || fail "list failed: $out"
grep -q '^total 8126464 bytes, used 0, free 8126464' <<<"$out" || fail "blank player: $out"
head -c 5000 /dev/urandom >bear.orla
# A blank table is shorter than slot 1's position: the story is appended,
# in whole 1024-byte units.
story='^position  0 +5120 bytes  bear$'
out=$(host replace 1 bear.orla | tr -d '\r') || fail "replace failed: $out"
grep -qE "$story" <<<"$out" || fail "after replace: $out"
out=$(host list | tr -d '\r')
grep -qE "$story" <<<"$out" || fail "not seen by the next run: $out"
wine "$taledeck" --image player.img export --position 0 back.orla >/dev/null || fail "export failed"
cmp -s <(head -c 5000 back.orla) bear.orla || fail "the player does not hold the replaced bytes"

if FWPORT_IMAGE='C:\absent.img' host list 2>err.txt; then fail "list without a player succeeded"; fi
grep -q 'no player attached' err.txt || fail "no-player message: $(cat err.txt)"
echo "story_host.exe: checked, listed, replaced"
