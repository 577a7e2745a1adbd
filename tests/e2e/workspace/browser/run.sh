#!/usr/bin/env bash
# The workspace and its project tree in Debian's Chromium against a freshly
# started service (the same flow in the desktop window: ../desktop).
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/browser-suite.sh" "workspace browser" "$here"/workspace.test.mjs
