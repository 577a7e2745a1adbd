# Sourced by the desktop suites (lib/desktop-suite.sh, host/desktop/run.sh):
# the processes a suite starts, stopped on the way out also when a test
# fails, a private X display and WebKitWebDriver. The suite sets `suite` (its
# name in messages) and `work` (its scratch folder, removed on the way out)
# before it starts anything.

pids=()
desktop_cleanup() {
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
trap desktop_cleanup EXIT INT TERM

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Xvfb on the first free display from FIRST to LAST; exports DISPLAY.
start_xvfb() {
  local display="" n
  for n in $(seq "$1" "$2"); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      display=$n
      break
    fi
  done
  [ -n "$display" ] || { echo "$suite tests: no free X display" >&2; exit 1; }
  # -noreset: without it the server resets when its last client leaves, and a
  # window launched in that moment (the next test's) cannot open the display.
  Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
  done
  [ -e "/tmp/.X11-unix/X$display" ] || { echo "$suite tests: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$display"
}

# WebKitWebDriver on a free port, its log in $work/driver.log; exports
# PENWOLD_WEBDRIVER_URL. The host inherits its environment from the driver:
# everything it needs is set before this.
start_webdriver() {
  local port
  port=$(free_port)
  WebKitWebDriver --port="$port" >"$work/driver.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    curl -fsS "http://127.0.0.1:$port/status" >/dev/null 2>&1 && break
    sleep 0.1
  done
  export PENWOLD_WEBDRIVER_URL=http://127.0.0.1:$port
}
