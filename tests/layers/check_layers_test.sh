#!/usr/bin/env bash
# The include-layer checker (scripts/check-layers.sh) on a small program:
# it names each forbidden include, passes the allowed ones, and exempts the
# folders a system-include rule names.
set -uo pipefail
checker="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers.sh"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

prog=$root/prog
mkdir -p "$prog"/src/{base,http,platform/linux,ui}
cat > "$prog/layers.conf" <<'CONF'
# bottom first
base:
http: base
platform/linux: base
ui: base http
.: *
forbid-system-include: gtk/* except src/platform/linux
forbid-system-include: glib* except src/platform/linux
CONF
printf '#include "base/clock.hpp"\n#include <string>\n#include "beside.hpp"\n' > "$prog/src/base/clock.cpp"
printf '#include "http/router.hpp"\n' > "$prog/src/base/bad.hpp"
printf '#include "base/clock.hpp"\n  #  include <gtk/gtk.h>\n' > "$prog/src/http/server.cpp"
printf '#include <gtk/gtk.h>\n#include <glib.h>\n#include "base/clock.hpp"\n' > "$prog/src/platform/linux/window.cpp"
printf '#include "http/server.hpp"\n#include "platform/linux/window.hpp"\n#include <glib-object.h>\n' > "$prog/src/ui/view.cpp"
printf '#include "ui/view.hpp"\n#include "platform/linux/window.hpp"\n' > "$prog/src/main.cpp"

fail=0
out=$(bash "$checker" "$prog" 2>&1)
rc=$?
expect() {
  if ! grep -qF -- "$1" <<<"$out"; then
    echo "missing: $1"
    fail=1
  fi
}
[ "$rc" -eq 1 ] || { echo "exit $rc, expected 1"; fail=1; }
expect 'src/base/bad.hpp:1: "base" may not include "http/router.hpp"'
expect 'src/http/server.cpp:2: <gtk/gtk.h> is allowed only in: src/platform/linux'
expect 'src/ui/view.cpp:2: "ui" may not include "platform/linux/window.hpp"'
expect 'src/ui/view.cpp:3: <glib-object.h> is allowed only in: src/platform/linux'
expect 'check-layers: 4 forbidden include(s)'

# Once the faults are gone it passes; a folder without a line does not.
rm "$prog/src/base/bad.hpp" "$prog/src/ui/view.cpp"
sed -i '/gtk/d' "$prog/src/http/server.cpp"
out=$(bash "$checker" "$prog" 2>&1) || { echo "clean program refused: $out"; fail=1; }
mkdir -p "$prog/src/extra" && printf '#include "base/clock.hpp"\n' > "$prog/src/extra/x.cpp"
out=$(bash "$checker" "$prog" 2>&1) && { echo "a folder without a line passed"; fail=1; }
expect 'its folder "extra" has no line in'

[ "$fail" -eq 0 ] && echo "check-layers test: ok"
exit "$fail"
