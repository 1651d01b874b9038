#!/usr/bin/env bash
# Runs every fuzz target of a build for a while, one after another, and sums up each run.
# usage: host/fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]
# New inputs collect in BUILD_DIR/host/fuzz/found/<target>; crashes in .../artifacts.
set -uo pipefail
build=${1:?build directory}
seconds=${2:-60}
src=$(cd "$(dirname "$0")" && pwd)
out=$(cd "$build/host/fuzz" && pwd) || { echo "fuzz: no fuzz targets in $build" >&2; exit 2; }
status=0
for target in assets bridge window_state; do
  mkdir -p "$out/found/$target" "$out/artifacts" "$out/logs"
  log=$out/logs/$target.log
  dict=()
  [[ -f $src/$target.dict ]] && dict=(-dict="$src/$target.dict")
  echo "fuzz: $target for ${seconds}s"
  "$out/fuzz-$target" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$target-" "$out/found/$target" "$src/corpus/$target" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  found=$(ls "$out/artifacts" | grep -c "^$target-" || true)
  echo "fuzz: $target: ${runs:-?} executions, exit $rc, $found saved failing inputs (log: $log)"
  if ((rc != 0)); then
    status=1
    grep -m1 -E '^==[0-9]+==ERROR|^SUMMARY|deadly signal|timeout' "$log" || true
  fi
done
exit $status
