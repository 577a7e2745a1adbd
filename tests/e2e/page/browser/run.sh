#!/usr/bin/env bash
# The writer's page in Debian's Chromium against a freshly started service:
# writing preferences on the editor's measured text, a goal filling as the
# writer types, the Desk's checklist and the writing streak.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/browser-suite.sh" "page browser" "$here"/page.test.mjs
