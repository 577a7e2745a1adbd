#!/usr/bin/env bash
# Installed fonts in the desktop window: the writer picks a family in the
# Fonts panel and the editor's text is set in its faces. Runs the test host,
# whose extra command chooses in the open panel as the writer would.
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../../.." && pwd)
build_dir=${BUILD_DIR:-$repo/build}
case "$build_dir" in /*) ;; *) build_dir=$repo/$build_dir ;; esac
if [ ! -x "$build_dir/bin/penwold-test-host" ]; then
  echo "fonts desktop tests skipped: $build_dir/bin/penwold-test-host is not built"
  exit 0
fi
if ! fc-list | grep -q "EB Garamond"; then
  echo "fonts desktop tests: EB Garamond is not installed (fonts-ebgaramond, scripts/install-deps.sh)" >&2
  exit 1
fi
export PENWOLD_SUITE_HOST=$build_dir/bin/penwold-test-host
exec "$here/../../lib/desktop-suite.sh" "fonts desktop" "$here"/fonts.desktop.mjs
