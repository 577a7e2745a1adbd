#!/usr/bin/env bash
# The workspace shell in Debian's Chromium against a freshly started service:
# the grid and its resizing, the rails, focus mode, the theme, narrow windows,
# feedback, and settings that follow the writer to another browser.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/browser-suite.sh" "shell browser" "$here"/shell.test.mjs
