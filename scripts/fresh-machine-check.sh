#!/usr/bin/env bash
# Tries the README's set-up on a bare Debian 12: builds a bookworm root with
# debootstrap from the Debian mirror this machine's apt already uses, copies
# the repository's committed HEAD in (git archive), and runs `make build` and
# `make test` there in a chroot, as root, exactly as a new contributor would.
# Not part of `make test`; it takes 15 to 30 minutes and a few GB of disk.
#
#   scripts/fresh-machine-check.sh [--keep] [--reuse] [--build-only]
#
#   --keep         leave the root in place afterwards (for a look inside, or --reuse)
#   --reuse        start from the root a --keep run left (its packages stay; the
#                  repository and the build tree are copied in afresh)
#   --build-only   stop after `make build`
#   PENWOLD_FRESH_ROOT   where the root goes (default /var/tmp/penwold-fresh-root)
#   PENWOLD_FRESH_MIRROR the Debian mirror (default: the one in /etc/apt/sources*)
#   PENWOLD_FRESH_JOBS   build and test parallelism inside (default 6)
#
# The suites inside start their own Xvfb, D-Bus session and keyring. The
# machine's /tmp is shared with the root, so that the desktop suites inside
# and outside take the same lock and see each other's X displays (the network,
# and with it the fixed loopback ports, is shared anyway). Certificate
# authorities this machine added locally (/usr/local/share/ca-certificates,
# e.g. for a proxy on its network) go into the root as well, so that npm and
# node reach the npm registry the way they do here.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
keep=0
reuse=0
build_only=0
for arg in "$@"; do
  case "$arg" in
    --keep) keep=1 ;;
    --reuse) reuse=1 ;;
    --build-only) build_only=1 ;;
    *) echo "usage: $0 [--keep] [--reuse] [--build-only]" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=PENWOLD_FRESH_ROOT,PENWOLD_FRESH_MIRROR,PENWOLD_FRESH_JOBS "$0" "$@"
fi

root=${PENWOLD_FRESH_ROOT:-/var/tmp/penwold-fresh-root}
jobs=${PENWOLD_FRESH_JOBS:-6}
case "$root" in
  /tmp | /tmp/*) echo "fresh-check: the root cannot live under /tmp (it is shared into the root)" >&2; exit 2 ;;
  / | "") echo "fresh-check: refusing root '$root'" >&2; exit 2 ;;
esac

# The first Debian (not security) bookworm mirror in apt's sources, in either format.
apt_mirror() { # SUITE
  local suite=$1 f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '
      $1 == "deb" { i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                    if ($(i + 1) == suite) { print $i; exit } }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '
      function flush() { if (deb && uris != "" && (" " suites " ") ~ (" " suite " ")) { split(uris, u, " "); print u[1]; found = 1 }
                         deb = 0; uris = ""; suites = "" }
      /^[ \t]*$/ { flush(); if (found) exit; next }
      /^Types:/ { deb = ($0 ~ /(^|[ \t])deb([ \t]|$)/) }
      /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      END { if (!found) flush() }' "$f"
  done
}

mirror=${PENWOLD_FRESH_MIRROR:-$(apt_mirror bookworm | head -n 1)}
security=$(apt_mirror bookworm-security | head -n 1)
[ -n "$mirror" ] || { echo "fresh-check: no bookworm mirror in /etc/apt/sources*; set PENWOLD_FRESH_MIRROR" >&2; exit 1; }

if ! command -v debootstrap >/dev/null 2>&1; then
  echo "fresh-check: installing debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
fi

mounted=()
cleanup() {
  local status=$?
  # Whatever still runs inside the root (a suite that hung) goes first.
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  done
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
  done
  if [ "$keep" -eq 0 ] && ! grep -q " $root[/ ]" /proc/mounts; then rm -rf "$root"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mount_in() { # TYPE-OR-bind SOURCE TARGET
  mkdir -p "$root$3"
  if [ "$1" = bind ]; then mount --bind "$2" "$root$3"; else mount -t "$1" "$2" "$root$3"; fi
  mounted+=("$root$3")
}

elapsed() { local s=$(($(date +%s) - $1)); printf '%dm%02ds' $((s / 60)) $((s % 60)); }
results=()
phase() { # NAME COMMAND...
  local name=$1 start status=0; shift
  start=$(date +%s)
  echo "==== fresh-check: $name"
  "$@" || status=$?
  if [ "$status" -eq 0 ]; then results+=("$name: ok in $(elapsed "$start")")
  else results+=("$name: FAILED (exit $status) after $(elapsed "$start")"); fi
  return "$status"
}
report() {
  echo
  echo "==== fresh-check summary (root $root, mirror $mirror, commit $commit)"
  printf '  %s\n' "${results[@]}"
}

commit=$(git -C "$repo" rev-parse --short HEAD)
if grep -q " $root[/ ]" /proc/mounts; then echo "fresh-check: something is still mounted under $root" >&2; exit 1; fi
if [ "$reuse" -eq 1 ] && [ -f "$root/etc/debian_version" ]; then
  results+=("debootstrap bookworm: reused the root of an earlier run")
  rm -rf "$root/root/penwold"
else
  rm -rf "$root"
  mkdir -p "$root"
  if ! phase "debootstrap bookworm" debootstrap --include=make bookworm "$root" "$mirror"; then report; exit 1; fi
fi

{
  echo "deb $mirror bookworm main"
  echo "deb $mirror bookworm-updates main"
  [ -z "$security" ] || echo "deb $security bookworm-security main"
} >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"
extra_ca=
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  # Debian's node reads the system store once ca-certificates is installed;
  # the node fetched into the build tree carries its own, so it gets them too.
  cat /usr/local/share/ca-certificates/*.crt >"$root/usr/local/share/ca-certificates/.machine-extra.pem"
  extra_ca=/usr/local/share/ca-certificates/.machine-extra.pem
  [ ! -x "$root/usr/sbin/update-ca-certificates" ] || chroot "$root" update-ca-certificates >/dev/null
fi

mkdir -p "$root/root/penwold"
git -C "$repo" archive --format=tar HEAD | tar -x -C "$root/root/penwold"

mount_in proc proc /proc
mount_in sysfs sysfs /sys
mount_in bind /dev /dev
mount_in bind /dev/pts /dev/pts
mount_in tmpfs tmpfs /dev/shm
mount_in bind /tmp /tmp

# A clean environment, as on a new machine: root's login, no node on PATH.
inside() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    CMAKE_BUILD_PARALLEL_LEVEL="$jobs" OMP_NUM_THREADS="$jobs" \
    ${http_proxy:+http_proxy="$http_proxy"} ${https_proxy:+https_proxy="$https_proxy"} \
    ${no_proxy:+no_proxy="$no_proxy"} ${extra_ca:+NODE_EXTRA_CA_CERTS="$extra_ca"} \
    /bin/bash -c "cd /root/penwold && $1"
}

status=0
phase "make build" inside "make build" || status=$?
if [ "$status" -eq 0 ] && [ "$build_only" -eq 0 ]; then
  phase "make test" inside "make test" || status=$?
fi
report
exit "$status"
