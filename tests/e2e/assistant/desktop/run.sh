#!/usr/bin/env bash
# The assistant's keys in the desktop window: a key saved in the settings goes
# to the real keyring, is there after a restart, and is not there for another
# account.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/desktop-suite.sh" "assistant keys desktop" "$here"/keys.test.mjs
