#!/usr/bin/env bash
# Runs ctest of the Windows build under Wine (environment from the Makefile;
# arguments after the first two go to ctest):
# a wineserver started once for the whole run (one per test costs seconds
# each, and starting it from inside ctest hangs).
set -euo pipefail
build=${1:-build-win32}
jobs=${2:-4}
mkdir -p "$WINEPREFIX"
wineserver -p 2>/dev/null || true  # already running is fine
trap 'wineserver -k 2>/dev/null || true' EXIT
# A new prefix is set up by its first program.
wine cmd /c exit >/dev/null 2>&1 || true
cd "$build" && ctest --output-on-failure -j "$jobs" "${@:3}"
