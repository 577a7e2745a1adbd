#!/usr/bin/env bash
# Runs a command against a real, unlocked GNOME Keyring that nothing else
# sees: a private session bus (dbus-run-session), a throwaway HOME and runtime
# directory, and a keyring daemon unlocked with a random password. The
# writer's own keyring is never touched. With PENWOLD_KEYRING=none the same
# private bus and folders come without any keyring daemon: nobody owns the
# Secret Service's name, as on a desktop without a keyring.
#
#   run-with-keyring.sh <program> [arguments...]
set -euo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: $0 <program> [arguments...]" >&2
  exit 2
fi

if [ -z "${PENWOLD_KEYRING_SESSION:-}" ]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/penwold-keyring.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/home" "$scratch/runtime"
  chmod 700 "$scratch/runtime"
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u GNOME_KEYRING_CONTROL \
    HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" \
    XDG_DATA_HOME="$scratch/home/.local/share" XDG_CONFIG_HOME="$scratch/home/.config" \
    XDG_CACHE_HOME="$scratch/home/.cache" PENWOLD_KEYRING_SESSION=1 \
    dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

# Inside the private bus.
if [ "${PENWOLD_KEYRING:-}" = none ]; then
  status=0
  "$@" || status=$?
  exit "$status"
fi
password=$(head -c 18 /dev/urandom | base64)
printf %s "$password" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
daemon=$!
trap 'kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true' EXIT

# Wait (at most ten seconds) for the daemon to own the Secret Service name.
ready=no
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    ready=yes
    break
  fi
  if ! kill -0 "$daemon" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
if [ "$ready" != yes ]; then
  echo "$0: gnome-keyring-daemon did not take org.freedesktop.secrets" >&2
  exit 1
fi

status=0
"$@" || status=$?
exit "$status"
