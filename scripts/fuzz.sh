#!/usr/bin/env bash
# The fuzz targets of a TD_FUZZ build (build-fuzz/fuzz/*).
#   fuzz.sh run BUILD SECONDS JOBS [NAME...]
#     fuzzes each target for SECONDS, JOBS of them side by side, each from
#     its seeds and its own corpus in BUILD/corpus/<target>; findings land in
#     BUILD/crashes/<target>/, logs in BUILD/logs/. Ends with a table of
#     runs, runs per second and coverage; fails when any target found
#     something. Writes nothing outside BUILD.
#   fuzz.sh merge BUILD [NAME...]
#     adds to each target's committed seed folder the inputs of its corpus
#     that reach coverage the seeds do not (libFuzzer's -merge=1).
set -euo pipefail
mode=${1:?run or merge}
build=${2:-build-fuzz}
shift 2 || true
# Absolute: some targets work in a folder of their own.
build=$(cd "$build" && pwd)
scratch=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm

targets() {
  local f
  for f in "$build"/fuzz/*; do
    [ -f "$f" ] && [ -x "$f" ] || continue
    basename "$f"
  done
}

inputs() { # the seed paths of a target, one a line
  local list="$build/fuzz/$1.inputs"
  [ -f "$list" ] && tr ';' '\n' < "$list" | sed '/^$/d'
  return 0
}

flags() { cat "$build/fuzz/$1.flags" 2>/dev/null || true; }

run_one() { # name seconds
  local name=$1 seconds=$2 seeds=()
  mapfile -t seeds < <(inputs "$name")
  mkdir -p "$build/corpus/$name" "$build/crashes/$name" "$build/logs"
  # shellcheck disable=SC2046
  local status=0
  # Scratch files of the targets in memory where the system allows.
  TMPDIR=$scratch "$build/fuzz/$name" $(flags "$name") -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$name/" "$build/corpus/$name" "${seeds[@]}" \
    > "$build/logs/$name.log" 2>&1 || status=$?
  echo "$status" > "$build/logs/$name.status"
}

# One row of the table from a fuzzer's log.
row() {
  local name=$1 status=$2 log="$build/logs/$1.log"
  local runs=0 seconds=0 cov=0 ft=0 corpus=0 rate=0
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  seconds=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  local last
  # Some targets print without line ends: take the last status anywhere.
  last=$(grep -aoE '#[0-9]+[[:space:]]+[A-Z]+ +cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<< "$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<< "$last")
  corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<< "$last")
  runs=${runs:-0}
  seconds=${seconds:-0}
  if [ "${seconds:-0}" -gt 0 ]; then rate=$((runs / seconds)); else rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1); fi
  local result=ok
  [ "$status" -eq 0 ] || result="FOUND (see $build/crashes/$name/, $log)"
  printf '%-34s %12s %9s %7s %7s %7s  %s\n' "$name" "$runs" "${rate:-0}" "${cov:-0}" "${ft:-0}" "${corpus:-0}" "$result"
}

case "$mode" in
run)
  seconds=${1:-60}
  jobs=${2:-1}
  shift 2 || true
  names=("$@")
  [ ${#names[@]} -gt 0 ] || mapfile -t names < <(targets)
  [ ${#names[@]} -gt 0 ] || { echo "fuzz: no fuzz targets in $build/fuzz" >&2; exit 1; }
  echo "fuzzing ${#names[@]} targets for ${seconds}s each, $jobs at a time" >&2
  declare -A statuses=()
  for name in "${names[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    rm -f "$build/logs/$name.status"
    run_one "$name" "$seconds" &
  done
  wait
  for name in "${names[@]}"; do
    statuses[$name]=$(cat "$build/logs/$name.status" 2>/dev/null || echo 1)
  done
  printf '%-34s %12s %9s %7s %7s %7s  %s\n' target runs runs/s cov ft corpus result
  failed=0
  for name in "${names[@]}"; do
    row "$name" "${statuses[$name]}"
    [ "${statuses[$name]}" -eq 0 ] || failed=1
  done
  exit $failed
  ;;
merge)
  names=("$@")
  [ ${#names[@]} -gt 0 ] || mapfile -t names < <(targets)
  for name in "${names[@]}"; do
    corpus="$build/corpus/$name"
    [ -d "$corpus" ] || continue
    mapfile -t seeds < <(inputs "$name")
    # Into the first seed folder; seed files given one by one stay as they are.
    into=
    for s in "${seeds[@]}"; do
      if [ -d "$s" ]; then into=$s; break; fi
    done
    [ -n "$into" ] || { echo "$name: no seed folder to merge into" >&2; continue; }
    before=$(find "$into" -type f | wc -l)
    # shellcheck disable=SC2046
    "$build/fuzz/$name" $(flags "$name") -merge=1 "$into" "$corpus" > "$build/logs/$name.merge.log" 2>&1
    echo "$name: $(( $(find "$into" -type f | wc -l) - before )) new seeds in $into"
  done
  ;;
*)
  echo "usage: fuzz.sh run BUILD SECONDS JOBS [NAME...] | fuzz.sh merge BUILD [NAME...]" >&2
  exit 2
  ;;
esac
