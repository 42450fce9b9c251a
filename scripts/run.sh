#!/usr/bin/env bash
# Starts Tolvan Docs from a build folder, with an optional file to open.
# The local stand-in service (tolvan-service) is started first, in the
# background, unless something already answers on its port.
set -euo pipefail
build="${1:-build}"
file="${2:-}"
if [[ "${CI:-}" == "true" ]]; then
  echo "CI: not starting the program"
  exit 0
fi

port="${TOLVAN_SERVICE_PORT:-8765}"
service_up() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
if [[ -x "$build/tolvan-service" ]] && ! service_up; then
  log_dir="$HOME/.tolvan-docs/service"
  mkdir -p "$log_dir" && chmod 700 "$HOME/.tolvan-docs" "$log_dir"
  echo "Starting tolvan-service on http://127.0.0.1:$port (log: $log_dir/service.log)"
  (umask 077 && nohup setsid "$build/tolvan-service" --port "$port" >>"$log_dir/service.log" 2>&1 </dev/null &)
  for _ in $(seq 50); do service_up && break; sleep 0.1; done
fi
# The program's built-in origin is the default port; another port needs saying.
if [[ "$port" != "8765" && -z "${TOLVAN_CORE_URL:-}" ]]; then
  export TOLVAN_CORE_URL="http://127.0.0.1:$port"
fi
# Its web pages (registration, password recovery, downloads) likewise.
if [[ "$port" != "8765" && -z "${TOLVAN_WEB_URL:-}" ]]; then
  export TOLVAN_WEB_URL="http://127.0.0.1:$port"
fi

args=()
[[ -n "$file" ]] && args+=("$file")
exec "$build/tolvan-docs" "${args[@]}"
