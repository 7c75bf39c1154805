#!/usr/bin/env bash
# Builds examples/story_host.c against the installed tree, once through
# pkg-config and once through the CMake package, and runs it on an emulated
# player: list a blank player, convert a WAV file, replace a story, list it.
# Environment: CC, TD_KIT_LIBDIR, TD_KIT_CFLAGS (the sanitizer flags of the
# build, whose libraries need their runtime in the program).
set -euo pipefail
prefix=$(cd "$1" && pwd) src=$2 work=$3
fail() { echo "kit_example: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
cd "$work"

export PKG_CONFIG_PATH="$prefix/$TD_KIT_LIBDIR/pkgconfig"
# shellcheck disable=SC2046
# shellcheck disable=SC2086
"${CC:-cc}" -std=c99 -Wall -Wextra -Werror -pedantic ${TD_KIT_CFLAGS:-} "$src/examples/story_host.c" \
  $(pkg-config --cflags --libs taledeck) -Wl,-rpath,"$prefix/$TD_KIT_LIBDIR" -o story_host

cmake -S "$src/examples" -B cmake-build -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="${CC:-cc}" \
  -DCMAKE_BUILD_RPATH="$prefix/$TD_KIT_LIBDIR" -DCMAKE_C_FLAGS="${TD_KIT_CFLAGS:-}" >/dev/null
cmake --build cmake-build >/dev/null
[ -x cmake-build/story_host ] || fail "the CMake package build made no program"

export FWPORT_IMAGE="$work/player.img"
unset LD_LIBRARY_PATH FWPORT_FAULT FWPORT_JEDEC
"$prefix/bin/taledeck" --image "$FWPORT_IMAGE" flash create >/dev/null

for host in ./story_host ./cmake-build/story_host; do
  out=$("$host" list) || fail "$host list failed"
  echo "$out" | grep -q '^total 8126464 bytes, used 0, free 8126464$' || fail "blank player: $out"
done

./story_host convert "$src/tests/data/speech16k.wav" bear.orla >/dev/null || fail "convert failed"
[ "$(head -c 4 bear.orla | od -An -tx1 | tr -d ' \n')" != "" ] || fail "no ORLA file"
out=$(./story_host replace 1 bear.orla) || fail "replace failed: $out"
# A blank table is shorter than slot 1's position: the story is appended.
story='^position  0 +[0-9]+ bytes  bear$'
echo "$out" | grep -qE "$story" || fail "after replace: $out"
echo "$out" | grep -qE '^total 8126464 bytes, used [1-9][0-9]*, free ' || fail "space after replace: $out"
out=$(./cmake-build/story_host list)
echo "$out" | grep -qE "$story" || fail "seen by another run: $out"

# Without a player the host says so and fails.
if FWPORT_IMAGE="$work/absent.img" ./story_host list 2>err.txt; then fail "list without a player succeeded"; fi
grep -q 'no player attached' err.txt || fail "no-player message: $(cat err.txt)"
