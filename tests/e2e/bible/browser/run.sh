#!/usr/bin/env bash
# The story bible in Debian's Chromium against a freshly started service.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/browser-suite.sh" "bible browser" "$here"/bible.test.mjs
