#!/usr/bin/env bash
# The release folder of `make windows-dist`: every shipped file stripped with
# its debug file beside it in debug/, a version resource in each of the
# project's modules, import libraries of both kinds, the two zips with what
# they promise, and no path of the build machine in any shipped file (the
# zips unpacked and searched too, narrow and UTF-16).
# Usage: dist.sh DIST SOURCE_ROOT BUILD
set -euo pipefail
dist=$(realpath "$1") src=$(realpath "$2") build=$(realpath "$3")
. "$build/windows-dist.env"
problems=0
bad() { echo "dist: $*"; problems=$((problems + 1)); }
objdump=$TD_TRIPLE-objdump windres=$TD_TRIPLE-windres
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

release=taledeck-$TD_VERSION-win32.zip sdk=taledeck-sdk-$TD_VERSION-win32.zip setup=taledeck-$TD_VERSION-setup.exe
for f in "$release" "$sdk" "$setup" README-windows.txt; do [ -s "$dist/$f" ] || bad "$f is missing"; done

shipped="taledeck.exe $(for d in $TD_DLLS; do printf '%s.dll ' "$d"; done)$TD_RUNTIME_DLLS"
for f in $shipped; do
  [ -f "$dist/bin/$f" ] || { bad "bin/$f is missing"; continue; }
  sections=$("$objdump" -h "$dist/bin/$f")
  grep -q '\.debug_' <<<"$sections" && bad "bin/$f still carries debug sections"
  grep -q 'pei-i386' <<<"$sections" || bad "bin/$f is not PE32 i386"
  [ -f "$dist/debug/$f.debug" ] || { bad "debug/$f.debug is missing"; continue; }
  # The debuglink names the file (then its CRC).
  "$TD_TRIPLE-objcopy" --dump-section .gnu_debuglink="$tmp/link" "$dist/bin/$f" "$tmp/copy" 2>/dev/null || true
  [ "$(tr -d '\0' 2>/dev/null <"$tmp/link" | head -c $((${#f} + 6)))" = "$f.debug" ] || bad "bin/$f has no debuglink to $f.debug"
  rm -f "$tmp/link" "$tmp/copy"
  "$objdump" -h "$dist/debug/$f.debug" | grep -q '\.debug_info' || bad "debug/$f.debug holds no debug information"
done

# Version resources: FILEVERSION and the strings, in the project's modules
# (the filter module that Wavshift.dll carries included) and the installer.
IFS=. read -r major minor patch _ <<<"$TD_VERSION.0.0"
for f in taledeck.exe $(for d in $TD_DLLS; do printf '%s.dll ' "$d"; done) wavdest.ax "$setup"; do
  file=$dist/bin/$f
  [ "$f" = wavdest.ax ] && file=$build/lib/wavdest.ax
  [ "$f" = "$setup" ] && file=$dist/$setup
  [ -f "$file" ] || { bad "$f is missing"; continue; }
  rc=$("$windres" -J coff -O rc -i "$file" 2>/dev/null | tr -d '\r') || true
  grep -q "FILEVERSION $major, $minor, ${patch:-0}, 0" <<<"$rc" || { bad "$f has no FILEVERSION $TD_VERSION"; continue; }
  for want in "\"ProductName\", \"taledeck\"" "\"FileVersion\", \"$TD_VERSION\"" "\"OriginalFilename\", \"$f\"" '"FileDescription", "[^"]'; do
    grep -q "VALUE $want" <<<"$rc" || bad "$f: no $want in its version resource"
  done
done

for lib in $TD_SDK_LIBRARIES; do
  for f in "$lib.dll.a" "$lib.lib" "$lib.def"; do [ -s "$dist/lib/$f" ] || bad "lib/$f is missing"; done
done

# What each zip holds.
unz=$tmp/unpacked
mkdir -p "$unz"
(cd "$unz" && unzip -q "$dist/$release" && unzip -q "$dist/$sdk") || bad "the zips do not unpack"
r=$unz/taledeck-$TD_VERSION-win32 s=$unz/taledeck-sdk-$TD_VERSION-win32
want=$( (echo "$shipped" | tr ' ' '\n'; echo README-windows.txt) | grep . | LC_ALL=C sort)
[ "$(cd "$r" 2>/dev/null && ls | LC_ALL=C sort)" = "$want" ] || bad "$release holds: $(cd "$r" 2>/dev/null && ls | tr '\n' ' ')"
for d in bin lib include debug; do
  diff -r -q "$dist/$d" "$s/$d" >/dev/null 2>&1 || bad "$sdk: $d/ differs from the release folder's"
done
[ -f "$s/README-windows.txt" ] || bad "$sdk has no README-windows.txt"

# No shipped file names the source or the build folder.
utf16() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 | tr -s ' \n' ' ' | sed 's/ \([0-9a-f][0-9a-f]\)/\\x\1/g'; }
for path in "$src" "$build"; do
  hits=$(grep -rlaF -e "$path" "$dist/bin" "$dist/debug" "$dist/lib" "$dist/include" "$dist/README-windows.txt" "$unz" || true)
  wide=$(LC_ALL=C grep -rlaP "$(utf16 "$path")" "$dist/bin" "$dist/debug" "$dist/lib" "$unz" || true)
  for h in $hits $wide; do bad "${h#"$dist/"} names $path"; done
done

[ $problems -eq 0 ] || exit 1
echo "dist: $(echo "$shipped" | wc -w) shipped files stripped, with debug files and version resources; no build path"
