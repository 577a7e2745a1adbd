#!/usr/bin/env bash
# Runs browser end-to-end tests in Debian's Chromium against a freshly started
# service: build/bin/penwold-service on a free loopback port with a temporary
# data folder. The tests read the service's origin from PENWOLD_SERVICE_ORIGIN
# (and its binary and data folder from PENWOLD_SERVICE_BINARY and
# PENWOLD_SERVICE_DATA_DIR).
# Stops what it started, also on failure.
#
#   browser-suite.sh NAME TEST_FILE...
set -euo pipefail
name=$1; shift
root=$(cd "$(dirname "$0")/../../.." && pwd)
build_dir=${BUILD_DIR:-build}
case "$build_dir" in /*) ;; *) build_dir=$root/$build_dir ;; esac
service="$build_dir/bin/penwold-service"
chromium=${PENWOLD_CHROMIUM:-/usr/bin/chromium}
BUILD_DIR=$build_dir source "$root/scripts/toolchain-path.sh"

skip() { echo "$name tests skipped: $*"; exit 0; }
fail() { echo "$name tests: $*" >&2; exit 1; }
[ -x "$service" ] || skip "$service is not built (run make build)"
[ -x "$chromium" ] || fail "$chromium is missing (scripts/install-deps.sh installs it)"
[ -f "$root/interface/dist/index.html" ] || fail "interface/dist is not built"
[ -d "$root/tests/e2e/node_modules/playwright-core" ] || fail "run npm ci in tests/e2e"

work=$(mktemp -d "${TMPDIR:-/tmp}/penwold-e2e.XXXXXX")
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
  echo "$name tests: the service did not report its address" >&2
  cat "$work/service.log" >&2
  exit 1
fi

status=0
# The service's binary and data folder too, for suites that act as its operator.
PENWOLD_SERVICE_ORIGIN="http://$address" PENWOLD_SERVICE_BINARY="$service" PENWOLD_SERVICE_DATA_DIR="$work/data" \
  NODE_PATH="$root/tests/e2e/node_modules" \
  node --test --test-concurrency=1 "$@" || status=$?
if [ "$status" -ne 0 ]; then
  echo "---- service log" >&2
  tail -n 50 "$work/service.log" >&2
fi
exit "$status"
