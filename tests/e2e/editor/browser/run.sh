#!/usr/bin/env bash
# The document editor in Debian's Chromium against a freshly started service.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/browser-suite.sh" "editor browser" "$here"/editor.test.mjs
