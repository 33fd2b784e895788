#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# Where the time goes, printed as each stage begins (the whole command is
# meant to stay within half an hour).
started=$SECONDS
stage() { printf '\n== %s (at %d min %02d s)\n' "$1" $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)); }

stage "Debian and npm packages"
bash scripts/install-deps.sh
npm ci --no-audit --no-fund

stage "format check"
# Layout first: a formatting slip fails fast, before the long build.
bash scripts/check-format.sh

stage "build"
# Main build, warnings as errors.
cmake -S . -B build -DSTOWBENCH_WERROR=ON >/dev/null
cmake --build build -j"$jobs"

stage "main suites"
# Every CTest suite but the engines'; the window and end-to-end suites need
# a display.
xvfb-run -a -s "-screen 0 1600x1200x24" ctest --test-dir build --output-on-failure -LE engines

stage "engines suites"
# The server against an S3 object store (Ceph's radosgw) and PostgreSQL,
# both started here on loopback and stopped by process id.
engines=$(mktemp -d)
trap 'bash scripts/engines.sh stop "$engines"; rm -rf "$engines"' EXIT
bash scripts/engines.sh start "$engines"
(
  # shellcheck source=/dev/null
  source "$engines/engines.env"
  ctest --test-dir build -L engines --output-on-failure
)
bash scripts/engines.sh stop "$engines"

stage "page suite"
# The page suite in Debian's Chromium.
npm test

stage "unit suites and fuzz targets under the sanitizers"
# One clang build with AddressSanitizer + UndefinedBehaviorSanitizer on every
# library (build-fuzz/): the unit suites once more, then each fuzz target for
# a few seconds from its seed corpus.
bash scripts/fuzz.sh --unit-suites 5

stage "install test"
# Last, as it changes the machine: install the Debian packages, try the
# installed programs, purge them again.
bash scripts/test-install.sh
stage "done"
