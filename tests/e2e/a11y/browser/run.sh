#!/usr/bin/env bash
# The main screens audited by axe-core (WCAG 2.1 A and AA) in Debian's Chromium.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/browser-suite.sh" "accessibility browser" "$here"/a11y.test.mjs
