#!/usr/bin/env bash
# The whole test suite: checks the formatting, builds (warnings are errors)
# and tests the linux, linux-asan (with every fuzz seed and saved finding
# replayed), win64 and win32 presets, runs the tests that race threads under
# ThreadSanitizer (linux-tsan), runs every fuzz target for a minute on its
# seeds (fuzz: clang, with its thread-safety analysis), checks the export
# tables, builds the Debian packages and checks them with lintian, then
# proves the README's commands and the packages on fresh Debian 12 roots.
# Each stage has a time budget and reports the time it took. It first
# installs what the suite needs (scripts/setup-debian.sh --all), so it runs
# alone on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."

suite_start=$(date +%s)
stage() {  # stage NAME BUDGET_SECONDS COMMAND...
  local name=$1 budget=$2 start
  shift 2
  start=$(date +%s)
  echo "=== $name (budget ${budget}s)"
  if ! timeout --kill-after=10 "$budget" bash -c '"$@"' stage "$@"; then
    echo "=== FAILED: $name after $(($(date +%s) - start))s"
    exit 1
  fi
  echo "=== $name: $(($(date +%s) - start))s"
}
# The benchmarks are left out here: they are built on demand and run by hand.
build() {
  bash -c 'cmake --preset "$1" -DKV_BUILD_BENCHMARKS=OFF >/dev/null && cmake --build --preset "$1"' \
    build "$1"
}
export -f build

# Each wine run has a prefix of its own in its build folder, served by a
# wineserver that the run stops; stop them all however the suite ends.
stop_wineservers() {
  for preset in win32 win64; do
    WINEPREFIX=$PWD/build/$preset/wine-prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  done
}
trap stop_wineservers EXIT

stage "setup for the test suite" 900 bash scripts/setup-debian.sh --all
stage "formatting" 120 bash scripts/check-format.sh
# The native build comes first: the cross builds take tools from it.
stage "linux build" 900 build linux
stage "linux tests" 300 ctest --preset linux
stage "demo scan" 60 bash scripts/demo.sh
# The README's example outputs, made again from the same build.
stage "README examples" 60 bash scripts/readme-examples.sh
stage "linux-asan build" 900 build linux-asan
stage "linux-asan tests" 600 ctest --preset linux-asan
# Only the engine's test executable, and only its tests that race threads.
stage "linux-tsan build" 900 build linux-tsan
stage "linux-tsan tests" 300 ctest --preset linux-tsan
stage "fuzz build" 900 build fuzz
stage "fuzz smoke (60 s a target, two at a time)" 420 bash scripts/fuzz-smoke.sh 60
stage "win64 build" 900 build win64
stage "win64 tests (wine64)" 420 bash scripts/wine-tests.sh win64 all
stage "win32 build" 900 build win32
stage "win32 tests (32-bit wine through qemu)" 600 bash scripts/wine-tests.sh win32 all
stage "export tables" 60 bash scripts/check-exports.sh
stage "debian packages and lintian" 900 bash scripts/build-debian-packages.sh build/debian-packages
# The README's first command and this suite's setup, each in a bare Debian 12
# root: a package missing from the setup fails here, whatever this machine
# has installed.
stage "fresh machine: the README's first command and the suite's setup" 900 \
  bash scripts/fresh-machine-check.sh
# The packages in a bare root of their own: installed, used, purged.
stage "fresh machine: the Debian packages" 600 \
  bash scripts/fresh-machine-check.sh packages build/debian-packages

echo "=== all stages passed in $(($(date +%s) - suite_start))s"
