#!/usr/bin/env bash
# Starts the product: the local service in the background with its data under
# $XDG_DATA_HOME/penwold, then the desktop window. Closing the window stops the
# service again, if this run started it.
#
# When a Penwold service already answers on the address, it is reused and
# left running (it belongs to whoever started it); when something else holds
# the address, nothing starts. Either way the script says which.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
service="$build_dir/bin/penwold-service"
host="$build_dir/bin/penwold"
listen=${PENWOLD_SERVICE_LISTEN:-127.0.0.1:5290}
data_dir=${PENWOLD_SERVICE_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/penwold}
metadata_url="http://$listen/.well-known/oauth-authorization-server"

service_pid=""
scratch=""
cleanup() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  [ -z "$scratch" ] || rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

# Something accepts connections on the address.
address_taken() {
  local host_part=${listen%:*} port=${listen##*:}
  (exec 3<>"/dev/tcp/$host_part/$port") 2>/dev/null
}

# What answers there is a Penwold service: it publishes its authorization
# server document with a token endpoint.
penwold_answers() {
  curl -fsS --max-time 2 "$metadata_url" 2>/dev/null | grep -q '"token_endpoint"'
}

if [ -x "$service" ]; then
  if address_taken; then
    if penwold_answers; then
      echo "reusing the Penwold service already running on http://$listen (this run did not start it and leaves it running)"
    else
      echo "cannot start the service: http://$listen is taken by another program that is not a Penwold service" >&2
      echo "stop that program, or set PENWOLD_SERVICE_LISTEN to another address" >&2
      exit 1
    fi
  else
    mkdir -p "$data_dir"
    log="${XDG_STATE_HOME:-$HOME/.local/state}/penwold/service.log"
    mkdir -p "$(dirname "$log")"
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/penwold-run.XXXXXX")
    # The service's own "listening on" line (its standard output) is the
    # proof that this process, not another, holds the address.
    "$service" --listen "$listen" --data "$data_dir" >"$scratch/out" 2>>"$log" &
    service_pid=$!
    started=no
    for _ in $(seq 1 100); do
      if ! kill -0 "$service_pid" 2>/dev/null; then break; fi
      if grep -q "^listening on " "$scratch/out" 2>/dev/null && penwold_answers; then started=yes; break; fi
      sleep 0.1
    done
    if [ "$started" != yes ]; then
      if ! kill -0 "$service_pid" 2>/dev/null; then
        echo "the service did not start; see $log" >&2
      else
        echo "the service started but did not answer on http://$listen within ten seconds; see $log" >&2
      fi
      exit 1
    fi
    echo "started the service on http://$listen (data in $data_dir, log in $log); it stops when the window closes"
  fi
fi

"$host" "$@"
