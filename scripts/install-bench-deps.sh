#!/usr/bin/env bash
# Installs the Debian packages the benchmarks under bench/ run against: the
# peers (nginx, sqlite3, Chromium) and the public tools that drive and measure
# them (hyperfine, wrk, GNU time, perf). Idempotent: apt is only called when
# something is missing, with sudo when not root. nginx is only ever started
# unprivileged by the benchmarks themselves, on a loopback port with a
# temporary prefix; the package's own service is not used.
set -euo pipefail

packages=(
  hyperfine wrk nginx-light sqlite3 time procps
  linux-perf
  # the browser side of the typing and start-up rows
  chromium xvfb xauth webkit2gtk-driver curl python3
  # the import row's peer
  pandoc
  # the export rows' peers (WeasyPrint, pandoc) and GNU time for their peak memory
  weasyprint poppler-utils
  # the project-wide find row's peer
  ripgrep
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

echo "install-bench-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# The package's own start-up would try port 80; the benchmarks never need it.
if [[ " ${missing[*]} " == *" nginx-light "* ]] && [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee /usr/sbin/policy-rc.d >/dev/null
  "${sudo_cmd[@]}" chmod +x /usr/sbin/policy-rc.d
  trap '"${sudo_cmd[@]}" rm -f /usr/sbin/policy-rc.d' EXIT
fi
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
