#!/usr/bin/env bash
# Runs a browser suite (browser-suite.sh) with the fake AI provider of the
# service's own tests on loopback: the service's Gemini calls go to it, and
# the tests find its folder (script.json, requests.jsonl) in
# PENWOLD_FAKE_PROVIDER_DIR. Stops the provider, also on failure.
#
#   fake-provider-suite.sh NAME TEST_FILE...
set -euo pipefail
name=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
fake=$(mktemp -d "${TMPDIR:-/tmp}/penwold-fake-ai.XXXXXX")
provider_pid=""
cleanup() {
  if [ -n "$provider_pid" ] && kill -0 "$provider_pid" 2>/dev/null; then
    kill "$provider_pid" 2>/dev/null || true
    wait "$provider_pid" 2>/dev/null || true
  fi
  rm -rf "$fake"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo '[]' >"$fake/script.json"
mkfifo "$fake/stdout"
python3 "$root/service/tests/support/fake_provider.py" "$fake" >"$fake/stdout" 2>"$fake/provider.log" &
provider_pid=$!
exec 3<"$fake/stdout"
port=""
if read -r -t 10 line <&3; then
  case "$line" in "port "*) port=${line#port } ;; esac
fi
cat <&3 >/dev/null &
[ -n "$port" ] || { echo "$name tests: the fake provider did not start" >&2; cat "$fake/provider.log" >&2; exit 1; }

PENWOLD_SERVICE_AI_GEMINI_BASE_URL="http://127.0.0.1:$port/v1beta" PENWOLD_FAKE_PROVIDER_DIR="$fake" \
  "$here/browser-suite.sh" "$@"
