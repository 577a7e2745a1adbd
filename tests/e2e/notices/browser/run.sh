#!/usr/bin/env bash
# The Trash and the news in Debian's Chromium against a freshly started service.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/browser-suite.sh" "notices browser" "$here"/notices.test.mjs
