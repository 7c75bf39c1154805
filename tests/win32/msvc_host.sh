#!/usr/bin/env bash
# An MSVC-style host against the SDK of `make windows-dist`: msvc_host.c
# compiled by clang for i686-pc-windows-msvc, freestanding, with the SDK's
# headers alone, linked by lld-link with the SDK's .lib files and an import
# library for its one KERNEL32 call, then run under Wine beside the shipped
# (stripped) DLLs on a blank emulated player.
# Usage: msvc_host.sh DIST SOURCE_ROOT WORK
set -euo pipefail
dist=$(realpath "$1") src=$(realpath "$2") work=$3
fail() { echo "msvc_host: $*" >&2; exit 1; }
for tool in clang lld-link llvm-dlltool; do command -v $tool >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"; done
rm -rf "$work" && mkdir -p "$work/run" && cd "$work"

printf 'LIBRARY KERNEL32.dll\nEXPORTS\n  ExitProcess@4\n' >kernel32.def
llvm-dlltool -m i386 -k -d kernel32.def -l kernel32.lib
# -nostdlibinc: no system headers, only the compiler's own freestanding ones.
clang --target=i686-pc-windows-msvc -ffreestanding -nostdlibinc -fno-builtin -std=c99 -O1 \
  -Wall -Wextra -Werror -I"$dist/include" -c "$src/tests/win32/msvc_host.c" -o msvc_host.obj
libs=$(cd "$dist/lib" && ls ./*.lib)
(cd "$dist/lib" && lld-link /nologo /entry:start /subsystem:console /nodefaultlib /out:"$work/run/msvc_host.exe" \
  "$work/msvc_host.obj" $libs "$work/kernel32.lib") || fail "lld-link failed"

cp "$dist"/bin/* run/
cd run
unset WINEPATH FWPORT_FAULT FWPORT_JEDEC FWPORT_LOG
wine taledeck.exe --image player.img flash create >/dev/null || fail "cannot create the player image"
head -c 5000 /dev/urandom >bear.orla
export FWPORT_IMAGE
FWPORT_IMAGE=$(winepath -w "$PWD/player.img" 2>/dev/null)
rc=0
wine msvc_host.exe || rc=$?
case $rc in
  0) ;;
  10) fail "an import did not resolve" ;;
  11 | 12) fail "no player seen (exit $rc)" ;;
  13 | 14) fail "the blank player's table reads wrong (exit $rc)" ;;
  15) fail "battery query failed" ;;
  16) fail "IsQuarnBitstream accepted a missing file" ;;
  17) fail "replace_story failed" ;;
  18 | 19) fail "the story put is not listed back (exit $rc)" ;;
  *) fail "the host did not run (exit $rc: a missing DLL or export?)" ;;
esac
wine taledeck.exe --image player.img list | tr -d '\r' | grep -qE '^ +- +0 +bear +5120 ' || fail "taledeck.exe does not list the story"
# Without a player the host says so by its exit code.
rc=0
FWPORT_IMAGE='C:\absent.img' wine msvc_host.exe || rc=$?
[ $rc -eq 11 ] || fail "without a player: exit $rc, not 11"
echo "msvc_host.exe: linked by lld-link against $(echo $libs | wc -w) .lib files, ran under Wine"
