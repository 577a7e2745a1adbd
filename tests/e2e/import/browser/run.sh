#!/usr/bin/env bash
# Importing a folder of Markdown chapters, a Word manuscript with notes and a
# project archive the service exported, in
# Debian's Chromium against a freshly started service.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/browser-suite.sh" "import browser" "$here"/import.test.mjs
