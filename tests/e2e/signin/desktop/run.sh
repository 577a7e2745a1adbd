#!/usr/bin/env bash
# The desktop sign-in end to end: the shipped host signs a new writer in
# through the loopback listener, remembers the session in the keychain, and
# forgets it after sign-out.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/desktop-suite.sh" "sign-in desktop" "$here"/signin.test.mjs
