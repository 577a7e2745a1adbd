#!/usr/bin/env bash
# The workspace and its project tree in Debian's Chromium against a freshly started service.
# Starts build/bin/penwold-service on a free loopback port with a temporary
# data folder, runs the tests, and stops what it started, also on failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build_dir=${BUILD_DIR:-build}
case "$build_dir" in /*) ;; *) build_dir=$root/$build_dir ;; esac
service="$build_dir/bin/penwold-service"
chromium=${PENWOLD_CHROMIUM:-/usr/bin/chromium}

skip() { echo "workspace end-to-end tests skipped: $*"; exit 0; }
[ -x "$service" ] || skip "$service is not built (run make build)"
[ -x "$chromium" ] || { echo "workspace end-to-end tests: $chromium is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
[ -f "$root/interface/dist/index.html" ] || { echo "workspace end-to-end tests: interface/dist is not built" >&2; exit 1; }
[ -d "$root/tests/e2e/node_modules/playwright-core" ] || { echo "workspace end-to-end tests: run npm ci in tests/e2e" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/penwold-e2e-workspace.XXXXXX")
service_pid=""
cleanup() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkfifo "$work/stdout"
PENWOLD_SERVICE_PASSWORD_HASHING=minimal \
  "$service" --listen 127.0.0.1:0 --data "$work/data" >"$work/stdout" 2>"$work/service.log" &
service_pid=$!
exec 3<"$work/stdout"
address=""
if read -r -t 20 line <&3; then
  case "$line" in
    "listening on "*) address=${line#listening on } ;;
  esac
fi
# Keep draining the service's standard output so that it never blocks.
cat <&3 >/dev/null &
if [ -z "$address" ]; then
  echo "workspace end-to-end tests: the service did not report its address" >&2
  cat "$work/service.log" >&2
  exit 1
fi

status=0
PENWOLD_SERVICE_ORIGIN="http://$address" NODE_PATH="$root/tests/e2e/node_modules" \
  node --test --test-concurrency=1 "$here"/*.test.mjs || status=$?
if [ "$status" -ne 0 ]; then
  echo "---- service log" >&2
  tail -n 50 "$work/service.log" >&2
fi
# The same flow once in the desktop window, when the desktop pieces are built.
BUILD_DIR="$build_dir" "$here/desktop/run.sh" || status=$?
exit "$status"
