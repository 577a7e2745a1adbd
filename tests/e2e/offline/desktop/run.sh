#!/usr/bin/env bash
# The desktop window through a service outage: a minute of typing kept on the
# device and sent once the service is back, and a window killed in the middle
# of a replay of 200 queued chapters.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/desktop-suite.sh" "offline desktop" "$here"/offline.desktop.mjs
