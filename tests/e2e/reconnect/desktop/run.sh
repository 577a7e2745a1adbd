#!/usr/bin/env bash
# The desktop window with a remembered session while the service is down: it
# says the service cannot be reached, keeps the stored token, and opens the
# workspace once the service answers again.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/desktop-suite.sh" "desktop with the service down" "$here"/service-down.test.mjs
