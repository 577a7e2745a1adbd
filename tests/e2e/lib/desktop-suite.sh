#!/usr/bin/env bash
# Runs desktop end-to-end tests: the shipped host (build/bin/penwold) under
# Xvfb and WebKitWebDriver, inside a private D-Bus session with an unlocked
# GNOME Keyring and a throwaway HOME, against the service started on the
# desktop build's service origin (127.0.0.1:5290). A test program stands in
# for the system browser and signs a new writer up through the service's own
# pages. Everything started here is stopped on the way out, also when a test
# fails.
#
#   desktop-suite.sh NAME TEST_FILE...
set -euo pipefail

name=$1; shift
lib=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$lib/../../.." && pwd)
build_dir=${BUILD_DIR:-$repo/build}
case "$build_dir" in /*) ;; *) build_dir=$repo/$build_dir ;; esac
BUILD_DIR=$build_dir source "$repo/scripts/toolchain-path.sh"
service_port=5290
opener=$repo/tests/e2e/lib/new-user-browser.mjs

skip() { echo "$name tests skipped: $*"; exit 0; }

if [ -z "${PENWOLD_DESKTOP_SUITE_INNER:-}" ]; then
  # Pieces other parts of the build provide; without one there is nothing to test yet.
  [ -x "$build_dir/bin/penwold" ] || skip "$build_dir/bin/penwold is not built"
  [ -x "$build_dir/bin/penwold-service" ] || skip "$build_dir/bin/penwold-service is not built"
  for tool in Xvfb WebKitWebDriver dbus-run-session gnome-keyring-daemon secret-tool node curl python3; do
    command -v "$tool" >/dev/null || { echo "$name tests: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
  done
  # One desktop suite at a time on a machine: they share the service port and the page server's ports.
  exec 9>"${TMPDIR:-/tmp}/penwold-desktop-e2e.lock"
  flock 9
  exec env PENWOLD_DESKTOP_SUITE_INNER=1 BUILD_DIR="$build_dir" "$repo/host/tests/run-with-keyring.sh" "$0" "$name" "$@"
fi

# Inside the private bus, with the keyring unlocked and HOME a scratch folder.
work=$(mktemp -d "${TMPDIR:-/tmp}/penwold-desktop-e2e.XXXXXX")
suite=$name
source "$lib/desktop-env.sh"

export XDG_STATE_HOME=${XDG_STATE_HOME:-$HOME/.local/state} XDG_CACHE_HOME=${XDG_CACHE_HOME:-$HOME/.cache}
unset PENWOLD_DEV_URL PENWOLD_HOST_CONFIG PENWOLD_SERVICE_ORIGIN

if (exec 3<>"/dev/tcp/127.0.0.1/$service_port") 2>/dev/null; then
  echo "$name tests: 127.0.0.1:$service_port is taken; the desktop build talks to the service there, so stop what listens on it" >&2
  exit 1
fi

# The service, with a fresh data folder, on the desktop build's service origin.
mkfifo "$work/service.out"
PENWOLD_SERVICE_PASSWORD_HASHING=minimal \
  "$build_dir/bin/penwold-service" --listen "127.0.0.1:$service_port" --data "$work/data" \
  >"$work/service.out" 2>"$work/service.log" &
pids+=($!)
# A test may stop the service to see the window without it (and start its own).
export PENWOLD_E2E_SERVICE_PID=$!
exec 4<"$work/service.out"
line=""
read -r -t 20 line <&4 || true
cat <&4 >/dev/null &
pids+=($!)
case "$line" in
  "listening on "*) ;;
  *) echo "$name tests: the service did not start" >&2; cat "$work/service.log" >&2; exit 1 ;;
esac

start_xvfb 201 299

# The host inherits its environment from WebKitWebDriver: everything it and
# the browser stand-in need is set before the driver starts.
# A suite that needs the test-only commands runs the test host instead (PENWOLD_SUITE_HOST).
export PENWOLD_HOST=${PENWOLD_SUITE_HOST:-$build_dir/bin/penwold}
export PENWOLD_OPENER=$opener
export PENWOLD_E2E_DIR=$work
export PENWOLD_E2E_EMAIL="desktop-$(date +%s)-$$-$RANDOM@example.test"
export PENWOLD_E2E_PASSWORD="a long enough password"

start_webdriver

status=0
node --test --test-concurrency=1 "$@" || status=$?
if [ "$status" -ne 0 ]; then
  echo "---- browser stand-in" >&2; cat "$work/opener.log" >&2 2>/dev/null || true
  echo "---- service log" >&2; tail -n 30 "$work/service.log" >&2 || true
  echo "---- host log" >&2; tail -n 40 "$HOME/.local/state/penwold/Penwold.log" >&2 2>/dev/null || true
  echo "---- WebKitWebDriver log" >&2; tail -n 20 "$work/driver.log" >&2 || true
fi
exit "$status"
