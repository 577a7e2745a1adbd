#!/usr/bin/env bash
# Starts the product: the local service in the background with its data under
# $XDG_DATA_HOME/penwold, then the desktop window. Closing the window stops the
# service again.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
service="$build_dir/bin/penwold-service"
host="$build_dir/bin/penwold"
listen=${PENWOLD_SERVICE_LISTEN:-127.0.0.1:5290}
data_dir=${PENWOLD_SERVICE_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/penwold}

service_pid=""
cleanup() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT INT TERM

if [ -x "$service" ]; then
  mkdir -p "$data_dir"
  log="${XDG_STATE_HOME:-$HOME/.local/state}/penwold/service.log"
  mkdir -p "$(dirname "$log")"
  "$service" --listen "$listen" --data "$data_dir" >>"$log" 2>&1 &
  service_pid=$!
  # Wait until the service answers before the window asks it for anything.
  for _ in $(seq 1 100); do
    if curl -fsS -o /dev/null "http://$listen/.well-known/oauth-authorization-server" 2>/dev/null; then break; fi
    if ! kill -0 "$service_pid" 2>/dev/null; then echo "the service did not start; see $log" >&2; exit 1; fi
    sleep 0.1
  done
  echo "service on http://$listen (data in $data_dir, log in $log)"
fi

"$host" "$@"
