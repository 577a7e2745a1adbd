#!/usr/bin/env bash
# Desktop tests: the real host window under Xvfb, driven by WebKitWebDriver,
# inside a private D-Bus session with a throwaway HOME. Every process started
# here is stopped on the way out, also when a test fails.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../../.." && pwd)
build_dir=${BUILD_DIR:-$repo/build}
case "$build_dir" in /*) ;; *) build_dir=$repo/$build_dir ;; esac
BUILD_DIR=$build_dir source "$repo/scripts/toolchain-path.sh"

# Re-enter inside a private session bus (plain xvfb-run would bring the
# desktop's own bus and portals along).
if [ -z "${PENWOLD_DESKTOP_INNER:-}" ]; then
  # One desktop suite at a time on a machine: they share the page server's ports.
  exec 9>"${TMPDIR:-/tmp}/penwold-desktop-e2e.lock"
  flock 9
  exec dbus-run-session -- env PENWOLD_DESKTOP_INNER=1 BUILD_DIR="$build_dir" "$0" "$@"
fi

host_binary=$build_dir/bin/penwold-test-host
shipped_binary=$build_dir/bin/penwold
for binary in "$host_binary" "$shipped_binary"; do
  if [ ! -x "$binary" ]; then
    echo "desktop tests: $binary is missing; build first (make build)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/penwold-desktop.XXXXXX")
pids=()
cleanup() {
  local status=$?
  # Windows WebKitWebDriver launched for a test that gave up go first.
  for pid in "${pids[@]}"; do
    pkill -TERM -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT INT TERM

export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_STATE_HOME=$HOME/.local/state XDG_DATA_HOME=$HOME/.local/share
export XDG_CACHE_HOME=$HOME/.cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# No real browser: whatever the host opens is written down instead.
export PENWOLD_OPENED_LOG=$work/opened.txt
cat >"$work/opener" <<'OPENER'
#!/bin/sh
printf '%s\n' "$1" >>"$PENWOLD_OPENED_LOG"
OPENER
chmod +x "$work/opener"
export PENWOLD_OPENER=$work/opener
unset PENWOLD_DEV_URL PENWOLD_HOST_CONFIG

# A display number nobody uses.
display=
for n in $(seq 91 199); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    display=$n
    break
  fi
done
[ -n "$display" ] || { echo "desktop tests: no free X display" >&2; exit 1; }
# -noreset: without it the server resets when its last client leaves, and a
# window launched in that moment (the next test's) cannot open the display.
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "desktop tests: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
driver_port=$(free_port)
WebKitWebDriver --port="$driver_port" >"$work/driver.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  curl -fsS "http://127.0.0.1:$driver_port/status" >/dev/null 2>&1 && break
  sleep 0.1
done

export PENWOLD_WEBDRIVER_URL=http://127.0.0.1:$driver_port
export PENWOLD_TEST_HOST=$host_binary
export PENWOLD_SHIPPED_HOST=$shipped_binary
export PENWOLD_ARTIFACTS=${PENWOLD_ARTIFACTS:-$build_dir/e2e-desktop}
mkdir -p "$PENWOLD_ARTIFACTS"

status=0
# PENWOLD_TEST_PATTERN=<regexp> runs only the matching tests.
node --test --test-concurrency=1 ${PENWOLD_TEST_PATTERN:+--test-name-pattern="$PENWOLD_TEST_PATTERN"} "$here"/*.test.mjs || status=$?
if [ "$status" -ne 0 ]; then
  echo "---- WebKitWebDriver log" >&2
  tail -n 50 "$work/driver.log" >&2 || true
fi
exit "$status"
