#!/usr/bin/env bash
# Prepares a Debian 12 machine. Needs root; installs only what is missing.
#   setup-debian.sh          what the native engine, kvscan, kvdat, unzip32
#                            and the demo scan need: a compiler, CMake and a
#                            few small libraries
#   setup-debian.sh --all    also what the whole test suite needs: GoogleTest,
#                            Google Benchmark, clang and llvm for the fuzz and
#                            thread-sanitizer builds, the mingw-w64 cross
#                            compilers, wine, 32-bit wine and qemu (so that
#                            32-bit Windows programs run under 32-bit wine),
#                            debhelper, dpkg-dev, fakeroot and lintian for
#                            the Debian packages, and debootstrap for the
#                            fresh-machine check
set -euo pipefail
# Any failure says what failed and where before the script ends.
trap 'echo "setup-debian.sh: line $LINENO: \"$BASH_COMMAND\" failed (status $?)" >&2' ERR

all=
case "${1:-}" in
  "") ;;
  --all) all=1 ;;
  *) echo "usage: setup-debian.sh [--all]" >&2; exit 2 ;;
esac

need_root() {  # only installing and registering need root
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup-debian.sh: $1: run as root (sudo bash scripts/setup-debian.sh${all:+ --all})" >&2
    exit 1
  fi
}

packages=(cmake make g++ pkgconf zlib1g-dev zip nlohmann-json3-dev libcli11-dev)
if [ -n "$all" ]; then
  packages+=(
    googletest libgtest-dev libbenchmark-dev python3 llvm clang clang-format
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev
    wine wine64 wine32:i386 debhelper dpkg-dev fakeroot lintian debootstrap
  )
fi

installed_ok() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}
missing=()
for package in "${packages[@]}"; do
  installed_ok "$package" || missing+=("$package")
done

# qemu 7.2, bookworm's own, cannot run 32-bit wine reliably: threads that
# wine starts and ends crash it or block it for good, and each process takes
# most of a minute to start (docs/emulated-32-bit-runs.md). The one from
# bookworm-backports (10.0) runs the whole 32-bit suite in seconds.
qemu_wanted=10
qemu_major() {  # prints nothing when qemu-user is not installed
  { dpkg-query -W -f='${Version}' qemu-user 2>/dev/null || true; } |
    sed -E 's/^[0-9]+://; s/[.+~].*//'
}
need_qemu=
if [ -n "$all" ]; then
  installed=$(qemu_major)
  [ -n "$installed" ] && [ "$installed" -ge "$qemu_wanted" ] || need_qemu=1
fi

if [ ${#missing[@]} -gt 0 ] || [ -n "$need_qemu" ]; then
  need_root "packages are missing (${missing[*]} ${need_qemu:+qemu-user})"
  echo "installing: ${missing[*]} ${need_qemu:+qemu-user (bookworm-backports)}"
  export DEBIAN_FRONTEND=noninteractive
  if [ -n "$all" ]; then
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  fi
  if [ -n "$need_qemu" ]; then
    echo 'deb http://deb.debian.org/debian bookworm-backports main' \
      >/etc/apt/sources.list.d/bookworm-backports.list
  fi
  apt-get update -q
  # The lean set needs none of its packages' recommendations; wine, as the
  # test suite has always used it, comes with its own.
  recommends=--no-install-recommends
  [ -z "$all" ] || recommends=--install-recommends
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get install -y -q "$recommends" "${missing[@]}"
  fi
  if [ -n "$need_qemu" ]; then
    apt-get install -y -q --no-install-recommends -t bookworm-backports qemu-user
    installed=$(qemu_major)
    [ -n "$installed" ] && [ "$installed" -ge "$qemu_wanted" ] || {
      echo "setup-debian.sh: qemu-user $qemu_wanted or later is needed, found '$installed'" >&2
      exit 1
    }
  fi
fi

if [ -z "$all" ]; then
  echo "setup-debian.sh: ready to build and scan (--all prepares the test suite too)"
  exit 0
fi

if [ -n "${KV_SETUP_NO_BINFMT:-}" ]; then
  # The fresh-machine check's root shares this kernel's registrations with
  # the machine around it, which it must not change.
  echo "setup-debian.sh: ready for the whole test suite (qemu-i386 left unregistered: KV_SETUP_NO_BINFMT)"
  exit 0
fi

# 32-bit x86 programs (32-bit wine) run through qemu user-mode emulation,
# since this kernel refuses them on its own. The F flag keeps the
# interpreter open, so it works inside any mount namespace.
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/register" ]; then
  need_root "binfmt_misc is not mounted"
  mount -t binfmt_misc binfmt_misc "$binfmt" || {
    echo "setup-debian.sh: cannot mount binfmt_misc; 32-bit wine cannot run" >&2
    exit 1
  }
fi
# The F flag opens the interpreter once, at registration: a qemu installed
# since then takes over only when registered again.
if [ -e "$binfmt/qemu-i386" ] && [ -n "$need_qemu" ]; then
  need_root "qemu-i386 must be registered again"
  echo -1 >"$binfmt/qemu-i386"
fi
if [ ! -e "$binfmt/qemu-i386" ]; then
  need_root "qemu-i386 is not registered"
  echo ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' \
    >"$binfmt/register" || {
    echo "setup-debian.sh: cannot register qemu-i386 with binfmt_misc" >&2
    exit 1
  }
fi
echo "setup-debian.sh: ready for the whole test suite"
