#!/usr/bin/env bash
# Proves the README's commands on a new machine: makes a minimal Debian 12
# root (debootstrap --variant=minbase bookworm), clones the project into it
# and runs there, as root:
#   fresh-machine-check.sh first   the README's first command, exactly as the
#                                  README writes it (read from between its
#                                  first-command markers), which must end in
#                                  the demo scan's detections and kvscan's
#                                  exit code 1
#   fresh-machine-check.sh suite   the install half of the second command
#                                  (scripts/setup-debian.sh --all)
#   fresh-machine-check.sh packages DIR
#                                  the Debian packages in DIR (made by
#                                  scripts/build-debian-packages.sh): apt
#                                  installs them, the installed kvscan scans,
#                                  the README's C host builds against them,
#                                  and a purge leaves nothing behind
#                                  (tests/install/packages_test.sh)
#   fresh-machine-check.sh         first and suite, each in a root of its own
# Each mode prints the time it took. The bare root is made once and kept as a
# tarball in $KV_FRESH_ROOT_CACHE (default /var/cache/kvserver-fresh-root);
# the packages the commands install are downloaded afresh in every run, as on
# a new machine. Mounts and the root are removed however the script ends.
# Needs root and debootstrap (scripts/setup-debian.sh --all installs it).
set -euo pipefail
trap 'echo "fresh-machine-check.sh: line $LINENO: \"$BASH_COMMAND\" failed (status $?)" >&2' ERR

project=$(cd "$(dirname "$0")/.." && pwd)
cache=${KV_FRESH_ROOT_CACHE:-/var/cache/kvserver-fresh-root}
tarball=$cache/bookworm-minbase.tgz

usage() { echo "usage: fresh-machine-check.sh [first|suite|packages DIR]" >&2; exit 2; }
case "${1:-both}" in
  first | suite) modes=("$1") ;;
  packages)
    [ $# -eq 2 ] && compgen -G "$2/*.deb" >/dev/null || usage
    modes=(packages)
    debs=$(cd "$2" && pwd)
    ;;
  both) modes=(first suite) ;;
  *) usage ;;
esac
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-machine-check.sh: run as root: it makes a Debian root and chroots into it" >&2
  exit 1
fi
command -v debootstrap >/dev/null || {
  echo "fresh-machine-check.sh: debootstrap is missing (bash scripts/setup-debian.sh --all)" >&2
  exit 1
}

# The text of the README's command between <!-- NAME --> and <!-- /NAME -->.
readme_command() {
  sed -n "/^<!-- $1 -->\$/,/^<!-- \/$1 -->\$/p" "$project/README.md" | sed '1d;$d;s/^    //'
}

ensure_tarball() {
  [ -s "$tarball" ] && return
  echo "== making the bare Debian 12 root once (kept in $tarball)"
  mkdir -p "$cache"
  local scratch
  scratch=$(mktemp -d /var/tmp/kvserver-debootstrap.XXXXXX)
  debootstrap --variant=minbase --make-tarball="$tarball.part" bookworm "$scratch" >/dev/null
  rm -rf "$scratch"
  mv "$tarball.part" "$tarball"
}

fresh=
cleanup() {
  [ -n "$fresh" ] || return 0
  local mount
  # Innermost first; lazily, so a process that still holds one cannot keep
  # the root from being removed.
  for mount in $(awk -v root="$fresh" 'index($2, root) == 1 {print $2}' /proc/mounts | sort -r); do
    umount -l "$mount" 2>/dev/null || true
  done
  rm -rf --one-file-system "$fresh"
  fresh=
}
trap cleanup EXIT

make_root() {
  fresh=$(mktemp -d /var/tmp/kvserver-fresh-root.XXXXXX)
  debootstrap --variant=minbase --unpack-tarball="$tarball" bookworm "$fresh" >/dev/null
  cp /etc/resolv.conf "$fresh/etc/resolv.conf"
  mount -t proc proc "$fresh/proc"
  mount -t sysfs sysfs "$fresh/sys"
  mount --rbind /dev "$fresh/dev"
  mount --make-rslave "$fresh/dev"
  git clone --quiet "$project" "$fresh/root/kvserver"
}

# Runs a command line in the root, in the clone, as a root login would.
in_root() {
  chroot "$fresh" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    KV_SETUP_NO_BINFMT="${KV_SETUP_NO_BINFMT:-}" \
    /bin/bash -c "cd /root/kvserver && $1"
}

check_first() {
  local command log status=0 start
  command=$(readme_command first-command)
  [ -n "$command" ] || { echo "fresh-machine-check.sh: no first-command in README.md" >&2; return 1; }
  log=$(mktemp)
  echo "== first command, in a fresh root: $command"
  start=$(date +%s)
  in_root "$command" >"$log" 2>&1 || status=$?
  local took=$(($(date +%s) - start))
  tail -n 25 "$log"
  local detections
  detections=$(grep -c ': .* FOUND$' "$log" || true)
  if [ "$status" -ne 0 ] || [ "$detections" -eq 0 ] ||
    ! grep -q '^== kvscan exit code: 1 ' "$log"; then
    echo "== FAILED: the first command ended with status $status after ${took}s," \
      "with $detections detections (full output above; the command's log: $log)"
    return 1
  fi
  rm -f "$log"
  echo "== first command: the demo found $detections pests, kvscan's exit code 1, in ${took}s"
}

check_suite_setup() {
  local command log status=0 start
  command=$(readme_command second-command)
  [ "$command" = "bash scripts/test-all.sh" ] || {
    echo "fresh-machine-check.sh: the README's second command is '$command'; this check" \
      "knows how to run only the install half of 'bash scripts/test-all.sh'" >&2
    return 1
  }
  log=$(mktemp)
  echo "== the test suite's setup, in a fresh root: bash scripts/setup-debian.sh --all"
  start=$(date +%s)
  # binfmt_misc belongs to the kernel, shared with this machine: the fresh
  # root must not register its qemu there.
  KV_SETUP_NO_BINFMT=1 in_root "bash scripts/setup-debian.sh --all" >"$log" 2>&1 || status=$?
  local took=$(($(date +%s) - start))
  tail -n 5 "$log"
  # What the suite's first stages run must now be there.
  if [ "$status" -eq 0 ]; then
    in_root 'for tool in cmake g++ clang++ clang-format i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix qemu-i386 debootstrap python3 dpkg-buildpackage dh fakeroot lintian; do command -v "$tool" >/dev/null || { echo "missing after the setup: $tool"; exit 1; }; done
      for file in /usr/include/gtest/gtest.h /usr/lib/wine/wine /usr/lib/wine/wine64 /usr/lib/wine/wineserver64; do
        [ -e "$file" ] || { echo "missing after the setup: $file"; exit 1; }; done' ||
      status=$?
  fi
  if [ "$status" -ne 0 ]; then
    echo "== FAILED: the test suite's setup ended with status $status after ${took}s (log: $log)"
    return 1
  fi
  rm -f "$log"
  echo "== the test suite's setup: complete in ${took}s"
}

check_packages() {
  local log status=0 start
  mkdir "$fresh/root/debs"
  cp "$debs"/*.deb "$fresh/root/debs/"
  log=$(mktemp)
  echo "== the Debian packages, in a fresh root: apt-get install ./*.deb, scan, host, purge"
  start=$(date +%s)
  in_root "bash tests/install/packages_test.sh /root/debs tests/install/host" >"$log" 2>&1 ||
    status=$?
  local took=$(($(date +%s) - start))
  cat "$log"
  if [ "$status" -ne 0 ]; then
    echo "== FAILED: the Debian packages' check ended with status $status after ${took}s"
    return 1
  fi
  rm -f "$log"
  echo "== the Debian packages: installed, used and purged in ${took}s"
}

ensure_tarball
for mode in "${modes[@]}"; do
  make_root
  case "$mode" in
    first) check_first ;;
    suite) check_suite_setup ;;
    packages) check_packages ;;
  esac
  cleanup
done
