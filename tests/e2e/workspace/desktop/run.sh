#!/usr/bin/env bash
# The workspace tree in the desktop window: a new writer signs up through the
# browser stand-in, builds a tree, and finds it again after a relaunch.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/desktop-suite.sh" "workspace desktop" "$here"/tree.desktop.mjs
