#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, and
# what the Windows cross build needs (i386 Wine, the mingw-w64 compilers and
# the source packages of the libraries that Debian ships no mingw build of).
set -euo pipefail

packages=(
  cmake g++ make pkg-config dpkg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libtwolame-dev libavcodec-dev libavformat-dev libavutil-dev libswresample-dev libmpg123-dev
  ffmpeg mpg123 sox espeak-ng
  python3 python3-numpy python3-scipy
  valgrind
  # the host's options and help.
  libcli11-dev
  # make fuzz and the fuzz replay of make check: clang with libFuzzer.
  clang libclang-rt-14-dev
  # taledeck serve and its browser tests.
  libcpp-httplib-dev nlohmann-json3-dev chromium chromium-driver python3-selenium
  # Japanese titles drawn in the browser suite's screenshots.
  fonts-ipafont-gothic
  # Windows build: cross compilers (posix threads), Wine, apt-get source.
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
  wine wine32 wine64 dpkg-dev
  # A Japanese locale: Wine takes its ANSI code page (932) from it.
  locales
  # Windows release: FFmpeg's assembly, MSVC import libraries and their
  # check, the zips, the installer.
  nasm llvm clang lld zip unzip nsis
)

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
need_update=0

# wine32 is an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture" >&2
  "${sudo[@]}" dpkg --add-architecture i386
  need_update=1
fi

# Source packages for scripts/win32-deps.sh, from the same archives as the
# system's own apt configuration: each of its "deb" entries again as "deb-src".
src_list=/etc/apt/sources.list.d/taledeck-deb-src.sources
if [ ! -f "$src_list" ]; then
  echo "setup: adding deb-src entries beside the system's own sources" >&2
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] && [ "$f" != "$src_list" ] || continue
      # deb822 stanzas: keep those of type deb, without the comments.
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           /(^|\n)Types:[^\n]*[[:space:]]deb([[:space:]]|$)/ {
             out = ""; n = split($0, line, "\n")
             for (i = 1; i <= n; i++) {
               if (line[i] ~ /^#/) continue
               if (line[i] ~ /^Types:/) line[i] = "Types: deb-src"
               out = out line[i] "\n"
             }
             printf "%s\n", out
           }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      # One-line entries, as deb822 stanzas.
      awk '$1 == "deb" {
             i = 2; opts = ""
             if ($2 ~ /^\[/) { while ($i !~ /\]$/) { opts = opts " " $i; i++ }; opts = opts " " $i; i++ }
             uri = $i; suite = $(i + 1); comps = ""
             for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
             printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", uri, suite, comps
             if (opts ~ /signed-by=/) { sub(/.*signed-by=/, "", opts); sub(/[] ].*/, "", opts); printf "Signed-By: %s\n", opts }
             printf "\n"
           }' "$f"
    done
  } | "${sudo[@]}" tee "$src_list" >/dev/null
  need_update=1
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
missing=()
for p in "${packages[@]}"; do
  case "$p" in wine32) q=wine32:i386 ;; *) q=$p ;; esac
  installed "$q" || missing+=("$q")
done
if [ ${#missing[@]} -gt 0 ] || [ $need_update -ne 0 ]; then
  "${sudo[@]}" apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}" >&2
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi

# The Windows suite runs once under a Japanese system code page.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8'; then
  echo "setup: generating the ja_JP.UTF-8 locale" >&2
  "${sudo[@]}" sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo[@]}" locale-gen >/dev/null
fi

# The browser suite's accessibility checker (axe-core), from the lock file.
deps="$(cd "$(dirname "$0")/.." && pwd)/cli/serve/tests/web-deps"
if [ ! -f "$deps/node_modules/axe-core/axe.min.js" ] || [ "$deps/package-lock.json" -nt "$deps/node_modules/axe-core/axe.min.js" ]; then
  if ! command -v npm >/dev/null; then
    echo "setup: installing npm" >&2
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends npm
  fi
  echo "setup: installing the browser suite's npm packages" >&2
  (cd "$deps" && npm ci --no-audit --no-fund --loglevel=error)
fi
