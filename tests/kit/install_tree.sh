#!/usr/bin/env bash
# Installs the build into PREFIX (emptied first) and checks the tree that a
# host developer gets: versioned libraries, headers free of source-tree
# paths, pkg-config files, the CMake package, and programs that find their
# libraries without LD_LIBRARY_PATH.
# Environment: TD_KIT_LIBDIR, TD_KIT_VERSION, TD_KIT_SOVERSION, TD_KIT_LIBRARIES.
set -euo pipefail
build=$1 prefix=$2
libdir="$prefix/$TD_KIT_LIBDIR"
fail() { echo "kit_install: $*" >&2; exit 1; }

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

for lib in $TD_KIT_LIBRARIES; do
  so="$libdir/lib$lib.so"
  [ -L "$so" ] || fail "$so is not the development link"
  [ "$(readlink "$so")" = "lib$lib.so.$TD_KIT_SOVERSION" ] || fail "$so -> $(readlink "$so")"
  [ -f "$so.$TD_KIT_VERSION" ] || fail "missing $so.$TD_KIT_VERSION"
  soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$lib.so.$TD_KIT_SOVERSION" ] || fail "$so has SONAME '$soname'"
  name=$(echo "$lib" | tr 'A-Z' 'a-z')
  [ -f "$libdir/pkgconfig/$name.pc" ] || fail "missing $name.pc"
  PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --exists "$name" || fail "pkg-config cannot read $name.pc"
done

headers=("$prefix"/include/taledeck/*.h)
[ ${#headers[@]} -ge 10 ] || fail "only ${#headers[@]} headers in include/taledeck"
if grep -n '#include *"[^"]*/' "${headers[@]}"; then fail "a public header includes a source-tree path"; fi
for h in "${headers[@]}"; do
  grep -q '#include "td_base.h"' "$h" || [ "$(basename "$h")" = td_base.h ] || fail "$h does not include td_base.h"
done

for f in TaledeckConfig.cmake TaledeckConfigVersion.cmake TaledeckTargets.cmake; do
  [ -f "$libdir/cmake/Taledeck/$f" ] || fail "missing $f"
done
grep -q "$(cd "$build/.." && pwd)" "$libdir/cmake/Taledeck/"TaledeckTargets*.cmake &&
  fail "the CMake package names the source or build tree"

# The installed programs find their libraries through their run path alone.
[ -x "$prefix/bin/taledeck" ] || fail "missing bin/taledeck"
[ -x "$prefix/libexec/taledeck/regsvr32" ] || fail "missing libexec/taledeck/regsvr32"
out=$(env -u LD_LIBRARY_PATH "$prefix/bin/taledeck" version) || fail "installed taledeck does not run"
[ "$out" = "taledeck $TD_KIT_VERSION" ] || fail "taledeck version says '$out'"
# Wavshift starts the installed regsvr32 to register its filter.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")/../.." && pwd)
(cd "$work" && TMPDIR="$work/" TD_MEDIAGRAPH_REGISTRY="$work/registry" \
  "$prefix/bin/taledeck" wav "$here/tests/data/speech16k.wav" out.wav >/dev/null) || fail "installed taledeck wav failed"
grep -q "$work/wavdest.ax" "$work/registry" || fail "the filter was not registered through the installed regsvr32"
for f in "$prefix/bin/taledeck" "$libdir"/lib*.so.*.*; do
  if readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -q "$build"; then fail "$f keeps the build tree in its run path"; fi
done
