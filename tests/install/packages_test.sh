#!/usr/bin/env bash
# The Debian packages on a fresh Debian 12 root, run inside it as root:
# installs them with apt, scans the sample tree (the EICAR file, alone and
# inside nested ZIP archives) with the installed kvscan through the settings
# file the packages write, builds the README's C host against the installed
# libkvserver-dev through pkg-config and through find_package(kvserver) and
# runs it, then purges the packages and finds nothing of them left.
#   packages_test.sh DEB_FOLDER HOST_SOURCE_FOLDER
# The host's build tools (cmake, gcc, make, pkgconf) and zip are installed
# first and stay: they are no part of what the purge must remove.
set -euo pipefail
debs=$(cd "$1" && pwd)
host_source=$(cd "$2" && pwd)
fail() { echo "packages_test: $*" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive
# The root's apt runs as root alone (its _apt user cannot reach the lists).
apt_get() { apt-get -q -o Dpkg::Use-Pty=0 -o APT::Sandbox::User=root "$@"; }

apt_get update >/dev/null
apt_get install -y --no-install-recommends cmake gcc libc6-dev make pkgconf zip >/dev/null

# Every path on the root but the ones that change without the packages.
snapshot() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /var/tmp -o -path /var/cache -o -path /var/log -o -path /var/lib/apt \
    -o -path /var/lib/dpkg -o -path /root -o -path "$debs" -o -path "$host_source" \) -prune \
    -o -print | sort
}
snapshot >/var/tmp/before.txt

apt_get install -y "$debs"/*.deb >/var/tmp/install.log 2>&1 ||
  { cat /var/tmp/install.log; fail "apt-get install ./*.deb failed"; }
packages=$(for deb in "$debs"/*.deb; do dpkg-deb -f "$deb" Package; done)
echo "packages_test: installed $(echo $packages)"
for package in kvserver kvserver-data libkvserver1 libkvserver-dev; do
  dpkg-query -W -f='${Status}' "$package" | grep -q 'install ok installed' ||
    fail "$package is not installed"
done

# The installed tools: the EICAR file, and the samples written by the
# installed kvdat in nested ZIP archives (read through the installed unzip
# library), scanned by the installed kvscan with the settings file's data
# folder.
work=$(mktemp -d)
cd "$work"
printf '%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' >eicar.com
kvdat samples samples >/dev/null
(cd samples && zip -q -X inner.zip eicar.com && zip -q -X bundle.zip inner.zip basalt-keylogger.exe &&
  rm inner.zip eicar.com basalt-keylogger.exe)
status=0
output=$(kvscan --no-summary eicar.com samples) || status=$?
[ "$status" -eq 1 ] || fail "kvscan: exit status $status, expected 1; output: $output"
for line in "eicar.com: EICAR-Test-File FOUND" \
            "samples/bundle.zip|inner.zip|eicar.com: EICAR-Test-File FOUND" \
            "samples/bundle.zip|basalt-keylogger.exe: Sample.Keylogger.Basalt FOUND"; do
  grep -qxF "$line" <<<"$output" || fail "kvscan: no line '$line' in: $output"
done
echo "packages_test: installed kvscan: ok (the EICAR file, alone and in nested ZIPs)"
# An exclusion, so that the state folder holds something for the purge.
kvscan --exclude-add samples/orchid-dialer.exe >/dev/null
grep -q . /var/lib/kvserver/excluded.dat || fail "the exclusion was not kept in /var/lib/kvserver"

check_host() {  # how HOST
  local status=0 output
  output=$("$2" /usr/share/kvserver eicar.com) || status=$?
  [ "$status" -eq 1 ] && grep -qxF "eicar.com: EICAR-Test-File FOUND (pest 1)" <<<"$output" ||
    fail "$1: exit status $status, output: $output"
  echo "packages_test: host built through $1: ok"
}
cc -std=c11 -Wall -Wextra -Werror "$host_source/host.c" $(pkg-config --cflags --libs kvserver) \
  -o pkg-config-host
check_host "pkg-config" ./pkg-config-host
cmake -S "$host_source" -B cmake-host -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build cmake-host >/dev/null
check_host "find_package(kvserver)" ./cmake-host/host
cd /
rm -rf "$work"

# The purge leaves nothing behind: no package, no file, no folder.
apt_get purge -y $packages >/var/tmp/purge.log 2>&1 ||
  { cat /var/tmp/purge.log; fail "apt-get purge failed"; }
left=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' $packages 2>/dev/null | grep -v '^un ' || true)
[ -z "$left" ] || fail "still known to dpkg after the purge: $left"
snapshot >/var/tmp/after.txt
if ! diff -u /var/tmp/before.txt /var/tmp/after.txt >/var/tmp/left.txt; then
  cat /var/tmp/left.txt
  fail "the purge left the paths above behind (+) or took away others (-)"
fi
echo "packages_test: purged, nothing left behind"
