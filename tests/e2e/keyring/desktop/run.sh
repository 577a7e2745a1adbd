#!/usr/bin/env bash
# The desktop sign-in on a desktop without a keyring: the session holds for
# the run in memory, the writer is told why it will not be remembered, and
# nothing is kept for the next start.
here=$(cd "$(dirname "$0")" && pwd)
export PENWOLD_KEYRING=none
exec "$here/../../lib/desktop-suite.sh" "desktop sign-in without a keyring" "$here"/no-keyring.test.mjs
