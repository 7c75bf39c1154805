#!/usr/bin/env bash
# Runs each fuzzer of a TD_FUZZ build for a while; new crashes land in
# build-fuzz/crashes/<target>/.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
status=0
for f in "$build"/fuzz/*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  mkdir -p "$build/corpus/$name" "$build/crashes/$name"
  echo "== $name (${seconds}s)"
  "$f" -max_total_time="$seconds" -artifact_prefix="$build/crashes/$name/" "$build/corpus/$name" || status=1
done
exit $status
