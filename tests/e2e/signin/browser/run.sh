#!/usr/bin/env bash
# The web sign-in in Debian's Chromium against a freshly started service.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/browser-suite.sh" "sign-in browser" "$here"/signin.test.mjs
