#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Ninja for new build trees (an existing one keeps its generator): it
# schedules every target's compiles at once where Make waits for each
# library in turn, which leaves a core idle on a two-core machine.
export CMAKE_GENERATOR=Ninja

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
# a display, which they take in turn (a resource lock): the long end-to-end
# suite starts first and the others run beside it.
xvfb-run -a -s "-screen 0 1600x1200x24" ctest --test-dir build --output-on-failure -LE engines -j"$jobs"

stage "engines suites, the sanitizer build beside them"
# The server against an S3 object store (Ceph's radosgw) and PostgreSQL,
# both started here on loopback and stopped by process id. These suites
# mostly wait on the store and the database, so the clang build with
# AddressSanitizer + UndefinedBehaviorSanitizer on every library
# (build-fuzz/) runs beside them at the lowest priority, on the cores they
# leave idle.
engines=$(mktemp -d)
fuzz_build_log="$engines/fuzz-build.log"
fuzz_build=""
trap '[ -z "$fuzz_build" ] || kill -- -"$fuzz_build" 2>/dev/null; bash scripts/engines.sh stop "$engines"; rm -rf "$engines"' EXIT
# A process group of its own (job control on for the start), so that an
# early exit stops the compilers too.
set -m
nice -n 19 bash scripts/fuzz.sh --unit-suites --build-only >"$fuzz_build_log" 2>&1 &
fuzz_build=$!
set +m
bash scripts/engines.sh start "$engines"
(
  # shellcheck source=/dev/null
  source "$engines/engines.env"
  ctest --test-dir build -L engines --output-on-failure
)
bash scripts/engines.sh stop "$engines"

stage "unit suites and fuzz targets under the sanitizers"
# The sanitizer build finishes first (its output follows), then the unit
# suites run once more in it and each fuzz target for a few seconds from its
# seed corpus.
fuzz_build_status=0
wait "$fuzz_build" || fuzz_build_status=$?
fuzz_build=""
cat "$fuzz_build_log"
[ "$fuzz_build_status" -eq 0 ] || { echo "the sanitizer build failed (exit status $fuzz_build_status)" >&2; exit 1; }
bash scripts/fuzz.sh --unit-suites 5

stage "page suite"
# The page suite in Debian's Chromium.
npm test

stage "install test"
# Last, as it changes the machine: install the Debian packages, try the
# installed programs, purge them again.
bash scripts/test-install.sh
stage "done"
