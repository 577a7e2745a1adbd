#!/usr/bin/env bash
# The workspace and its project tree in Debian's Chromium against a freshly
# started service, then the same flow once in the desktop window.
here=$(cd "$(dirname "$0")" && pwd)
status=0
"$here/../lib/browser-suite.sh" "workspace end-to-end" "$here"/workspace.test.mjs || status=$?
"$here/desktop/run.sh" || status=$?
exit "$status"
