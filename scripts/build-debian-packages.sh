#!/usr/bin/env bash
# Builds the Debian packages from debian/ the Debian way (dpkg-buildpackage
# -us -uc -b, with debhelper) in a copy of the work tree, so that nothing is
# written beside it or into it, then checks them with lintian: any error or
# warning fails (the few overrides in debian/*.lintian-overrides say why).
#   build-debian-packages.sh [OUT_DIR]   default build/debian-packages
# Without the tests (the nocheck profile): the test suite runs the same
# tests on its own builds. Needs dpkg-dev, debhelper, fakeroot and lintian
# (scripts/setup-debian.sh --all).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/debian-packages}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files git tracks or would track: the work tree as committed or edited,
# without build folders.
source=$work/kvserver
mkdir "$source"
git -C "$root" ls-files -z --cached --others --exclude-standard |
  (cd "$root" && xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
  tar -C "$root" --null -T - -cf - | tar -C "$source" -xf -

cd "$source"
export DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)"
dpkg-buildpackage -us -uc -b -Pnocheck >"$work/build.log" 2>&1 || {
  tail -n 60 "$work/build.log" >&2
  echo "build-debian-packages.sh: dpkg-buildpackage failed (the last lines above)" >&2
  exit 1
}
rm -f "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
echo "built in $out:"
(cd "$out" && ls -1 -- *.deb)

# lintian on the .changes file checks every package it lists.
lintian --fail-on error,warning --info --allow-root "$out"/*.changes || {
  echo "build-debian-packages.sh: lintian reports errors or warnings (above)" >&2
  exit 1
}
echo "build-debian-packages.sh: lintian: no error and no warning"
