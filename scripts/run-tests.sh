#!/usr/bin/env bash
# Runs every test headless: the include-layer check of each C++ program
# (scripts/check-layers.sh), the C++ format check (scripts/check-format.sh),
# the C++ unit and service tests (CTest), the
# interface's lint gate (ESLint: hooks, import cycles, module layers, file
# names) and unit tests (Vitest), then each end-to-end suite under tests/e2e.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/toolchain-path.sh

build_dir=${BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)
failed=()

step() {
  local name=$1; shift
  echo
  echo "==== $name"
  if "$@"; then
    echo "==== $name: ok"
  else
    echo "==== $name: FAILED"
    failed+=("$name")
  fi
}

step "include layers (check-layers)" bash -c 'scripts/check-layers.sh && tests/layers/check_layers_test.sh'
step "C++ format (clang-format)" bash scripts/check-format.sh
# LibreOffice for the DOCX export test (large, so not part of the build's dependencies).
step "LibreOffice for the export tests" bash scripts/install-office.sh
step "C++ tests (ctest)" ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" --timeout 600
step "interface lint (eslint)" npm --prefix interface run lint --silent
step "interface tests (vitest)" npm --prefix interface test --silent

# One suite per tests/e2e/<area>/<browser|desktop>/run.sh.
for suite in tests/e2e/*/*/run.sh; do
  [ -x "$suite" ] || continue
  step "end to end: $(dirname "${suite#tests/e2e/}")" "$suite"
done

echo
if [ "${#failed[@]}" -ne 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
