#!/usr/bin/env bash
# The main job on the emulated player (filled in as the libraries land).
set -euo pipefail
build=${1:-build}
echo "demo: nothing to show yet" >&2
