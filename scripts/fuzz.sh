#!/usr/bin/env bash
# Runs each fuzzer of a TD_FUZZ build for a while; new crashes land in
# build-fuzz/crashes/<target>/.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
status=0
for f in "$build"/fuzz/*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  case "$f" in *.inputs) continue ;; esac
  name=$(basename "$f")
  mkdir -p "$build/corpus/$name" "$build/crashes/$name"
  seeds=()
  if [ -f "$f.inputs" ]; then
    IFS=";" read -r -a seeds < "$f.inputs" || true
  fi
  echo "== $name (${seconds}s)"
  "$f" -max_total_time="$seconds" -artifact_prefix="$build/crashes/$name/" "$build/corpus/$name" "${seeds[@]}" || status=1
done
exit $status
