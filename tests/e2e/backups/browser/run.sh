#!/usr/bin/env bash
# Dropbox backups in Debian's Chromium against a freshly started service whose
# Dropbox calls go to the fake Dropbox of the service's own tests.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
fake=$(mktemp -d "${TMPDIR:-/tmp}/penwold-fake-dropbox.XXXXXX")
dropbox_pid=""
cleanup() {
  if [ -n "$dropbox_pid" ] && kill -0 "$dropbox_pid" 2>/dev/null; then
    kill "$dropbox_pid" 2>/dev/null || true
    wait "$dropbox_pid" 2>/dev/null || true
  fi
  rm -rf "$fake"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

key=e2e-app-key
secret=e2e-app-secret
mkfifo "$fake/stdout"
python3 "$root/service/tests/backups/fake_dropbox.py" "$key" "$secret" >"$fake/stdout" 2>"$fake/dropbox.log" &
dropbox_pid=$!
exec 3<"$fake/stdout"
port=""
if read -r -t 10 line <&3; then
  case "$line" in "port "*) port=${line#port } ;; esac
fi
cat <&3 >/dev/null &
[ -n "$port" ] || { echo "backups browser tests: the fake Dropbox did not start" >&2; cat "$fake/dropbox.log" >&2; exit 1; }

base="http://127.0.0.1:$port"
PENWOLD_SERVICE_DROPBOX_APP_KEY=$key PENWOLD_SERVICE_DROPBOX_APP_SECRET=$secret \
  PENWOLD_SERVICE_DROPBOX_AUTHORIZE_URL="$base/oauth2/authorize" PENWOLD_SERVICE_DROPBOX_TOKEN_URL="$base/oauth2/token" \
  PENWOLD_SERVICE_DROPBOX_API_URL="$base" PENWOLD_SERVICE_DROPBOX_CONTENT_URL="$base" \
  PENWOLD_SERVICE_DROPBOX_SWEEP_INTERVAL=0 PENWOLD_FAKE_DROPBOX_URL="$base" \
  "$here/../../lib/browser-suite.sh" "backups browser" "$here"/backups.test.mjs
