#!/usr/bin/env bash
# Runs every benchmark program of the build folder; each prints its own figures.
set -uo pipefail
build="${1:-build}"
status=0
for b in "$build"/bench/bench_*; do
  [[ -x "$b" ]] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
exit $status
