#!/usr/bin/env bash
# Cross-builds the libraries that Debian ships no mingw-w64 build of, from
# Debian's own source packages (apt-get source, after scripts/setup.sh added
# the deb-src entries): twolame, the parts of FFmpeg that the outside
# encoders use, and GoogleTest. Static, i686, posix threads, into
# BUILD/deps/prefix. A library already built is skipped.
set -euo pipefail

build=$(realpath -m "${1:-build-win32}")
jobs=${JOBS:-4}
root=$(cd "$(dirname "$0")/.." && pwd)
deps=$build/deps
src=$deps/src
prefix=$deps/prefix
triple=i686-w64-mingw32
export CC=$triple-gcc-posix CXX=$triple-g++-posix AR=$triple-ar RANLIB=$triple-ranlib
# Same SSE2 arithmetic as the project's own code.
cflags="-O2 -msse2 -mfpmath=sse"
mkdir -p "$src" "$prefix"
# Shipped DLLs carry these libraries' assert texts and debug information:
# their source and build folders become short relative names.
prefix_map() { echo "-ffile-prefix-map=$1=$2"; }

# fetch PACKAGE: unpacks Debian's source (patches applied) once; prints its folder.
fetch() {
  local pkg=$1 dir
  dir=$(find "$src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n 1)
  if [ -z "$dir" ]; then
    (cd "$src" && apt-get source -qq "$pkg" >&2 2>/dev/null || apt-get source -qq "$pkg" >&2)
    dir=$(find "$src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n 1)
  fi
  [ -n "$dir" ] || { echo "win32-deps: no source for $pkg" >&2; exit 1; }
  echo "$dir"
}

built() { [ -f "$prefix/.built-$1" ]; }
mark() { touch "$prefix/.built-$1"; }

twolame_id=twolame-mapped
if ! built $twolame_id; then
  dir=$(fetch twolame)
  echo "win32-deps: twolame" >&2
  (cd "$dir" && make -s distclean >/dev/null 2>&1 || true)
  (cd "$dir" && ./configure -q --host=$triple --prefix="$prefix" --enable-static --disable-shared \
      --disable-sndfile CFLAGS="$cflags -DLIBTWOLAME_STATIC $(prefix_map "$dir" twolame)" &&
    make -s -j"$jobs" -C libtwolame && make -s -C libtwolame install && make -s install-pkgconfigDATA)
  mark $twolame_id
fi

# The Brisk encoder needs the IMA ADPCM WAV encoder and the WAV muxer; the
# host's audio input reads the common audio formats. The fixed-point MPEG
# audio decoders are the ones TdAudioIn takes (the same samples as on
# Linux); the assembly is on, as in Debian's Linux build.
ffmpeg_decoders=mp3,mp2,mp1,mp3float,mp2float,mp1float,aac,aac_latm,alac,vorbis,opus,flac,adpcm_ima_wav,adpcm_ms,pcm_alaw,pcm_mulaw,pcm_u8,pcm_s8,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be,pcm_f32le,pcm_f32be,pcm_f64le,pcm_f64be
ffmpeg_demuxers=wav,w64,aiff,mp3,aac,mov,ogg,flac,caf
ffmpeg_parsers=mpegaudio,aac,aac_latm,flac,vorbis,opus
ffmpeg_id=ffmpeg-audio-in-asm-fixed
if ! built $ffmpeg_id; then
  dir=$(fetch ffmpeg)
  command -v nasm >/dev/null || { echo "win32-deps: nasm is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  echo "win32-deps: ffmpeg (IMA ADPCM WAV encoder, WAV muxer, resampler, audio decoders)" >&2
  rm -rf "$deps/ffmpeg-build"
  mkdir -p "$deps/ffmpeg-build"
  (cd "$deps/ffmpeg-build" && "$dir/configure" --prefix="$prefix" \
      --enable-cross-compile --target-os=mingw32 --arch=x86 --cpu=i686 \
      --cross-prefix=$triple- --cc="$CC" --cxx="$CXX" --pkg-config=false \
      --enable-static --disable-shared --disable-autodetect --disable-debug \
      --disable-programs --disable-doc --disable-network --x86asmexe=nasm \
      --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc \
      --disable-everything --enable-encoder=adpcm_ima_wav --enable-muxer=wav \
      --enable-decoder=$ffmpeg_decoders --enable-demuxer=$ffmpeg_demuxers --enable-parser=$ffmpeg_parsers \
      --enable-protocol=file \
      --enable-avcodec --enable-avformat --enable-swresample \
      --extra-cflags="-msse2 -mfpmath=sse $(prefix_map "$dir" ffmpeg) $(prefix_map "$deps/ffmpeg-build" ffmpeg-build)" >/dev/null &&
    make -s -j"$jobs" && make -s install)
  mark $ffmpeg_id
fi

if ! built googletest; then
  dir=$(fetch googletest)
  echo "win32-deps: googletest" >&2
  cmake -S "$dir" -B "$deps/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_CXX_FLAGS="-msse2 -mfpmath=sse" >/dev/null
  cmake --build "$deps/googletest-build" -j "$jobs" >/dev/null
  cmake --install "$deps/googletest-build" >/dev/null
  mark googletest
fi

# The page's server: Debian's libcpp-httplib-dev holds only declarations (its
# code is in an amd64 library), so the cross build takes the whole single
# header from the source package, with a pkg-config file that links Winsock.
if ! built cpp-httplib; then
  dir=$(fetch cpp-httplib)
  echo "win32-deps: cpp-httplib (header)" >&2
  [ -f "$dir/httplib.h" ] || { echo "win32-deps: $dir has no httplib.h" >&2; exit 1; }
  version=$(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$dir/httplib.h")
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
  cp "$dir/httplib.h" "$prefix/include/httplib.h"
  cat >"$prefix/lib/pkgconfig/cpp-httplib.pc" <<PC
prefix=\${pcfiledir}/../..
includedir=\${prefix}/include

Name: cpp-httplib
Description: C++ HTTP server and client (single header)
Version: ${version:-0}
Libs: -lws2_32
Cflags: -I\${includedir}
PC
  mark cpp-httplib
fi

# Header-only libraries (nlohmann-json, CLI11): their headers and CMake
# package copied aside, so that the mingw build never looks into the
# system's include folder.
# copy_headers MARK INCLUDE_FOLDER HEADER CMAKE_PACKAGE DEBIAN_PACKAGE
copy_headers() {
  built "$1" && return 0
  inc=/usr/include/$2 cmake=/usr/share/cmake/$4
  [ -f "$inc/$3" ] && [ -d "$cmake" ] ||
    { echo "win32-deps: $5 is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  echo "win32-deps: $1 (headers)" >&2
  rm -rf "$prefix/include/$2" "$prefix/share/cmake/$4"
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r "$inc" "$prefix/include/$2"
  cp -r "$cmake" "$prefix/share/cmake/$4"
  mark "$1"
}
copy_headers nlohmann-json nlohmann json.hpp nlohmann_json nlohmann-json3-dev
copy_headers cli11 CLI CLI.hpp CLI11 libcli11-dev
