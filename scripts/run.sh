#!/usr/bin/env bash
# Starts Tolvan Docs from a build folder, with an optional file to open.
set -euo pipefail
build="${1:-build}"
file="${2:-}"
if [[ "${CI:-}" == "true" ]]; then
  echo "CI: not starting the program"
  exit 0
fi
args=()
[[ -n "$file" ]] && args+=("$file")
exec "$build/tolvan-docs" "${args[@]}"
