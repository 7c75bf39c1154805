#!/usr/bin/env bash
# The Windows release from a finished `make windows` build, in BUILD/dist:
#   bin/      stripped DLLs, taledeck.exe and the GCC runtime DLLs, each with
#             a .gnu_debuglink to its file in debug/
#   debug/    Name.dll.debug, taledeck.exe.debug (objcopy --only-keep-debug)
#   lib/      Name.dll.a (MinGW), Name.lib (MSVC, llvm-dlltool), Name.def
#   include/  the public headers
#   README-windows.txt
#   taledeck-VERSION-win32.zip      bin/ and the README, for users
#   taledeck-sdk-VERSION-win32.zip  everything above, for developers of hosts
#   taledeck-VERSION-setup.exe      the NSIS installer of bin/
# Usage: windows-dist.sh [BUILD]
set -euo pipefail

build=$(realpath -m "${1:-build-win32}")
root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "windows-dist: $*" >&2; exit 1; }
[ -f "$build/windows-dist.env" ] || fail "no $build/windows-dist.env: run make windows first"
# shellcheck source=/dev/null
. "$build/windows-dist.env"
for tool in "$TD_TRIPLE-objcopy" llvm-dlltool zip makensis; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

dist=$build/dist
rm -rf "$dist"
mkdir -p "$dist/bin" "$dist/debug" "$dist/lib" "$dist/include"

# ship FILE: the debug sections into debug/, a stripped copy that points at
# them into bin/.
ship() {
  local from=$1 name
  name=$(basename "$from")
  [ -f "$from" ] || fail "$from is missing"
  "$TD_TRIPLE-objcopy" --only-keep-debug "$from" "$dist/debug/$name.debug"
  (cd "$dist/debug" && "$TD_TRIPLE-objcopy" --strip-all --add-gnu-debuglink="$name.debug" "$from" "$dist/bin/$name")
}
for dll in $TD_DLLS $TD_RUNTIME_DLLS; do ship "$build/bin/${dll%.dll}.dll"; done
ship "$build/bin/taledeck.exe"

for lib in $TD_SDK_LIBRARIES; do
  cp "$build/lib/$lib.dll.a" "$build/lib/$lib.def" "$dist/lib/"
  # -k: the .lib binds the decorated name@N that MSVC asks for to the bare
  # export.
  llvm-dlltool -m i386 -k -d "$dist/lib/$lib.def" -l "$dist/lib/$lib.lib"
done
cp "$build"/include/*.h "$dist/include/"
sed "s/@VERSION@/$TD_VERSION/g" "$root/scripts/win32/README-windows.txt" >"$dist/README-windows.txt"

# The zips list their files in a fixed order with the time of the last
# commit, so the same sources give the same archives.
stamp=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
stage=$dist/stage
pack() {  # pack ZIP FOLDER: FOLDER (inside stage/) as ZIP
  find "$stage/$2" -exec touch -h -d "@$stamp" {} +
  (cd "$stage" && find "$2" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -9 "$dist/$1" -@)
}
release=taledeck-$TD_VERSION-win32
sdk=taledeck-sdk-$TD_VERSION-win32
mkdir -p "$stage/$release" "$stage/$sdk"
cp "$dist"/bin/* "$dist/README-windows.txt" "$stage/$release/"
cp -r "$dist/bin" "$dist/lib" "$dist/include" "$dist/debug" "$dist/README-windows.txt" "$stage/$sdk/"
pack "$release.zip" "$release"
pack "$sdk.zip" "$sdk"

# The installer puts down bin/ and the README; the uninstaller deletes the
# same list.
files=$stage/installer
mkdir -p "$files"
cp "$dist"/bin/* "$dist/README-windows.txt" "$files/"
: >"$files/install-files.nsh"
: >"$files/uninstall-files.nsh"
for f in $(cd "$files" && ls | LC_ALL=C sort); do
  case "$f" in *.nsh) continue ;; esac
  echo "  File \"$f\"" >>"$files/install-files.nsh"
  echo "  Delete \"\$INSTDIR\\$f\"" >>"$files/uninstall-files.nsh"
done
v4=$TD_VERSION
while [ "$(tr -cd . <<<"$v4" | wc -c)" -lt 3 ]; do v4=$v4.0; done
(cd "$files" && makensis -V2 -NOCD -DVERSION="$TD_VERSION" -DVERSION4="$v4" -DFILES=. \
  -DOUTFILE="$dist/taledeck-$TD_VERSION-setup.exe" "$root/scripts/win32/taledeck.nsi") ||
  fail "makensis failed"
rm -rf "$stage"
echo "windows-dist: $dist: $release.zip, $sdk.zip, taledeck-$TD_VERSION-setup.exe"
