#!/usr/bin/env bash
# Closing and quitting the desktop window right after typing: the words reach
# the service first, or the writer is asked. Also the menu's Undo and Redo.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/desktop-suite.sh" "closing desktop" "$here"/closing.desktop.mjs
