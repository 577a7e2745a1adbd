#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: apt is
# only called when something is missing, with sudo when not root.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  # host
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libfontconfig-dev libfreetype-dev
  libcurl4-openssl-dev libsodium-dev libarchive-dev libspdlog-dev
  # service
  libboost1.74-dev libsqlite3-dev sqlite3 libicu-dev
  # both
  nlohmann-json3-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  # tests
  xvfb xauth dbus-x11 dbus-daemon gnome-keyring libsecret-tools webkit2gtk-driver
  chromium chromium-driver curl python3
  # node for the interface build
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# A machine image may carry its own node/npm outside Debian's packages; keep it.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
