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
suite=desktop
source "$repo/tests/e2e/lib/desktop-env.sh"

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
start_xvfb 91 199

start_webdriver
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
