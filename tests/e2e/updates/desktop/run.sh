#!/usr/bin/env bash
# Updates in the real window: a signed release from a loopback feed is refused
# when its signature is wrong and installed when it is right, and the window
# restarts into it.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/desktop-suite.sh" "updates desktop" "$here"/updates.desktop.mjs
