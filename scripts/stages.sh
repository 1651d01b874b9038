#!/usr/bin/env bash
# Runs the named make targets one after another, stops at the first that fails, and ends with
# a table of how long each took (also after a failure).
set -uo pipefail
make=${MAKE:-make}
names=()
seconds=()
status=0
for stage in "$@"; do
  start=$(date +%s%N)
  $make --no-print-directory "$stage"
  status=$?
  names+=("$stage")
  seconds+=("$(((($(date +%s%N) - start) / 100000000)))")
  echo "stages: $stage took $((seconds[-1] / 10)).$((seconds[-1] % 10)) s"
  ((status == 0)) || break
done
total=0
printf '\n%-14s %8s\n' stage seconds
for i in "${!names[@]}"; do
  printf '%-14s %6d.%d\n' "${names[$i]}" $((seconds[i] / 10)) $((seconds[i] % 10))
  total=$((total + seconds[i]))
done
printf '%-14s %6d.%d\n' total $((total / 10)) $((total % 10))
((status == 0)) || echo "stopped: ${names[-1]} failed"
exit $status
