#!/usr/bin/env bash
# scripts/run.sh and the service it needs: it starts one and stops it with the
# window, reuses a Penwold service that already answers (and leaves it
# running), and refuses an address another program holds. The window is a
# stand-in that reports what it found; the service is the built one, on a
# free port with throwaway data.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../../.." && pwd)
build_dir=${BUILD_DIR:-$repo/build}
case "$build_dir" in /*) ;; *) build_dir=$repo/$build_dir ;; esac
[ -x "$build_dir/bin/penwold-service" ] || { echo "run script tests skipped: the service is not built"; exit 0; }

work=$(mktemp -d "${TMPDIR:-/tmp}/penwold-run-script.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
answers() { curl -fsS --max-time 2 "http://$1/.well-known/oauth-authorization-server" >/dev/null 2>&1; }

# A build folder with the real service and a stand-in window.
mkdir -p "$work/build/bin"
ln -s "$build_dir/bin/penwold-service" "$work/build/bin/penwold-service"
cat >"$work/build/bin/penwold" <<'HOST'
#!/usr/bin/env bash
if curl -fsS --max-time 2 "http://$PENWOLD_SERVICE_LISTEN/.well-known/oauth-authorization-server" >/dev/null 2>&1; then
  echo "window: service answers"
else
  echo "window: no service"
fi
HOST
chmod +x "$work/build/bin/penwold"

failures=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok - $what"; else echo "FAILED - $what" >&2; failures=$((failures + 1)); fi
}
contains() { grep -qF -- "$2" "$1"; }

run_script() {
  env BUILD_DIR="$work/build" PENWOLD_SERVICE_LISTEN="$1" PENWOLD_SERVICE_DATA="$work/data-$2" \
    XDG_STATE_HOME="$work/state" bash "$repo/scripts/run.sh" >"$work/$2.out" 2>&1
}

# 1. Nothing on the address: this run starts the service and stops it after the window.
address=127.0.0.1:$(free_port)
status=0; run_script "$address" fresh || status=$?
check "a fresh start succeeds" test "$status" -eq 0
check "a fresh start says it started the service" contains "$work/fresh.out" "started the service on http://$address"
check "the window found the service" contains "$work/fresh.out" "window: service answers"
check "the service stops with the window" bash -c "! curl -fsS --max-time 1 http://$address/.well-known/oauth-authorization-server >/dev/null 2>&1"

# 2. A Penwold service already runs there: reused, named as such, left running.
address=127.0.0.1:$(free_port)
mkdir -p "$work/data-first"
"$build_dir/bin/penwold-service" --listen "$address" --data "$work/data-first" >"$work/first.out" 2>"$work/first.log" &
pids+=($!)
for _ in $(seq 1 100); do answers "$address" && break; sleep 0.1; done
status=0; run_script "$address" second || status=$?
check "a second start succeeds" test "$status" -eq 0
check "a second start says it reuses the running service" contains "$work/second.out" "reusing the Penwold service already running on http://$address"
check "a second start does not claim to have started one" bash -c "! grep -q 'started the service' '$work/second.out'"
check "the window found the service" contains "$work/second.out" "window: service answers"
check "the first service still runs after the second window closes" answers "$address"

# 3. Another program holds the address: nothing starts, and the script says why.
port=$(free_port)
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
status=0; run_script "127.0.0.1:$port" taken || status=$?
check "an address held by another program fails the start" test "$status" -ne 0
check "it says the address is taken by another program" contains "$work/taken.out" "is taken by another program that is not a Penwold service"
check "no window opens" bash -c "! grep -q '^window:' '$work/taken.out'"

if [ "$failures" -ne 0 ]; then
  for f in fresh second taken; do echo "---- $f"; cat "$work/$f.out" 2>/dev/null; done >&2
  exit 1
fi
echo "run script tests passed"
