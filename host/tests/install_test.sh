#!/usr/bin/env bash
# Installs the build given as $1 into a scratch prefix and checks what a
# desktop finds there: both programs, the launcher, and an icon for every
# size the launcher may ask for, under the names the launcher uses.
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/penwold-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log" >&2; rm -f "$prefix.log"; exit 1; }
rm -f "$prefix.log"

status=0
fail() { echo "install: $*" >&2; status=1; }

for program in penwold penwold-service; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is missing or not executable"
done
launcher=$prefix/share/applications/penwold.desktop
[ -f "$launcher" ] || fail "share/applications/penwold.desktop is missing"
if [ -f "$launcher" ]; then
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$launcher")
  icon_name=$(sed -n 's/^Icon=//p' "$launcher")
  [ -x "$prefix/bin/$exec_name" ] || fail "the launcher runs '$exec_name', which was not installed"
  for size in 32x32 128x128 256x256; do
    [ -f "$prefix/share/icons/hicolor/$size/apps/$icon_name.png" ] || fail "no $size icon named $icon_name"
  done
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$launcher" || fail "the launcher does not validate"
  fi
fi
[ -f "$prefix/share/penwold/web/index.html" ] || fail "the web page (share/penwold/web) is missing"
exit "$status"
