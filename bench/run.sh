#!/usr/bin/env bash
# `make bench`: installs the peers, runs every benchmark against its peer and
# writes bench/results/latest.md. Each benchmark runs in a process group of
# its own with a time limit; one that fails or hangs leaves "failed: reason"
# rows in the table and the run goes on. Benchmarks never fail the build.
#
#   bench/run.sh [NAME...]     NAME: typing startup pageserver service assistant panel codec import export stats scan offline bundle find views
#   BENCH_QUICK=1 bench/run.sh shorter runs (for trying the harness)
#   BENCH_OUT=FILE             where the table goes (default: bench/results/latest.md for a
#                              full run, the run's own folder under bench/.work for a partial one)
set -uo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$bench/.." && pwd)
cd "$repo"
source scripts/toolchain-path.sh

bash scripts/install-bench-deps.sh || echo "bench: installing the peers failed; rows that need them will fail" >&2
stamp=bench/node_modules/.penwold-npm-ci
if [ ! -f "$stamp" ] || [ bench/package-lock.json -nt "$stamp" ]; then
  (cd bench && npm ci --no-audit --no-fund) && touch "$stamp" || echo "bench: npm ci in bench/ failed" >&2
fi

# Each run has its own folder for its rows and logs, so that runs started
# side by side (several people on one machine) never mix their rows.
mkdir -p "$bench/.work" "$bench/results"
work=$(mktemp -d "$bench/.work/run-$(date +%Y%m%d-%H%M%S)-XXXX")
rows=$work/rows.jsonl
: >"$rows"
names=("$@")
if [ "${#names[@]}" -gt 0 ]; then
  # A partial run does not replace the table of a full one.
  out=${BENCH_OUT:-$work/results.md}
else
  names=(typing startup pageserver service assistant panel codec import export stats scan offline bundle find views)
  out=${BENCH_OUT:-$bench/results/latest.md}
fi

# The desktop benchmarks share the page server's ports and the displays with
# the desktop test suites: they take the same lock, and a private session bus.
desktop_lock=${TMPDIR:-/tmp}/penwold-desktop-e2e.lock

run_one() {
  local name=$1 limit=$2; shift 2
  local log=$work/$name.log
  local lock=()
  if [ "${1:-}" = --desktop ]; then
    shift
    # Waiting for the desktop suites to finish does not count against the limit.
    lock=(flock "$desktop_lock")
    echo "bench: $name (waits for $desktop_lock)"
  else
    echo "bench: $name"
  fi
  local start=$SECONDS
  # setsid: the benchmark and all it starts form one group, stopped as one.
  BENCH_ROWS_FILE=$rows setsid "${lock[@]}" timeout --kill-after=10 "$limit" "$@" >"$log" 2>&1 &
  local pid=$!
  wait "$pid"
  local status=$?
  kill -TERM -- "-$pid" 2>/dev/null || true
  grep '^\[' "$log" | sed 's/^/  /'
  if [ "$status" -ne 0 ]; then
    echo "  $name ended with status $status after $((SECONDS - start)) s; the end of $log:" >&2
    tail -n 15 "$log" | sed 's/^/    /' >&2
    # Rows it did not write are reported as failed, with the reason.
    local reason="failed: the benchmark ended with status $status"
    [ "$status" -eq 124 ] && reason="failed: the benchmark ran over its time limit of $limit"
    node "$bench/lib/missing-rows.mjs" "$name" "$reason" >>"$rows" || true
  else
    echo "  ($((SECONDS - start)) s)"
  fi
}

# Inside a private D-Bus session with an unlocked keyring of its own and a
# scratch HOME, like the desktop tests (the host keeps its sign-in there).
desktop=(--desktop "$repo/host/tests/run-with-keyring.sh")

for name in "${names[@]}"; do
  case "$name" in
    typing) run_one typing 420s "${desktop[@]}" node bench/typing/run.mjs ;;
    startup) run_one startup 240s "${desktop[@]}" node bench/startup/run.mjs ;;
    pageserver) run_one pageserver 180s node bench/pageserver/run.mjs ;;
    service) run_one service 300s node bench/service/run.mjs ;;
    assistant) run_one assistant 300s node bench/assistant/run.mjs ;;
    codec) run_one codec 240s node bench/codec/run.mjs ;;
    import) run_one import 240s node --expose-gc bench/import/run.mjs ;;
    export) run_one export 600s node bench/export/run.mjs ;;
    stats) run_one stats 300s node bench/stats/run.mjs ;;
    panel) run_one panel 240s node bench/panel/run.mjs ;;
    scan) run_one scan 120s node bench/scan/run.mjs ;;
    offline) run_one offline 300s node bench/offline/run.mjs ;;
    bundle) run_one bundle 180s node bench/bundle/run.mjs ;;
    find) run_one find 300s node bench/find/run.mjs ;;
    views) run_one views 300s node bench/views/run.mjs ;;
    *) echo "bench: no benchmark named $name" >&2 ;;
  esac
done

node bench/report.mjs "$rows" "$out"
echo "bench: wrote ${out#$repo/}"
cat "$out"
exit 0
