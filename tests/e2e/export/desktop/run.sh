#!/usr/bin/env bash
# Saving an export in the desktop window: the page's download goes to the
# host's save panel (the GTK file chooser under Xvfb, answered with xdotool),
# and the file lands in the Downloads folder.
here=$(cd "$(dirname "$0")" && pwd)
command -v xdotool >/dev/null || { echo "export desktop tests: xdotool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
exec "$here/../../lib/desktop-suite.sh" "export desktop" "$here"/save.desktop.mjs
