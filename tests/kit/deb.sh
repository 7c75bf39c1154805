#!/usr/bin/env bash
# Builds the Debian package of the build into OUT and checks it: its files
# are exactly the installed tree (PREFIX, from kit_install) under /usr, and
# it declares the shared libraries it needs.
set -euo pipefail
build=$1 prefix=$2 out=$3
fail() { echo "kit_deb: $*" >&2; exit 1; }
rm -rf "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
debs=("$out"/taledeck_*.deb)
[ -f "${debs[0]}" ] || fail "no package in $out"
deb=${debs[0]}

# Regular files and links, without the leading "." of the archive.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's/^\.//' | sort >"$out/package.list"
(cd "$prefix" && find . ! -type d | sed 's/^\./\/usr/' | sort) >"$out/installed.list"
if ! diff -u "$out/installed.list" "$out/package.list"; then fail "the package differs from the installed tree"; fi
for f in /usr/bin/taledeck /usr/include/taledeck/taledeck.h /usr/include/taledeck/td_base.h \
         /usr/lib/pkgconfig/taledeck.pc /usr/lib/cmake/Taledeck/TaledeckConfig.cmake \
         /usr/libexec/taledeck/regsvr32; do
  grep -qx "$f" "$out/package.list" || fail "the package lacks $f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for d in libc6 libstdc++6 libavcodec libtwolame; do
  [[ "$depends" == *"$d"* ]] || fail "Depends lacks $d: $depends"
done
