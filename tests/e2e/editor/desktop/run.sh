#!/usr/bin/env bash
# The document editor in the desktop window: type, save, relaunch, and the text is there.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/desktop-suite.sh" "editor desktop" "$here"/editor.desktop.mjs
