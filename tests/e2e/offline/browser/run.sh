#!/usr/bin/env bash
# Working with the service cut off, in Debian's Chromium against a freshly started service.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/browser-suite.sh" "offline browser" "$here"/offline.test.mjs
