#!/usr/bin/env bash
# Comparing two versions of a chapter in Debian's Chromium against a freshly started service.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/browser-suite.sh" "compare browser" "$here"/compare.test.mjs
