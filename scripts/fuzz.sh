#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehavior-
# Sanitizer) in build-fuzz/ and runs each in turn.
#
#   bash scripts/fuzz.sh [--unit-suites] [--build-only | SECONDS [RUNS]]
#
# Each target runs for SECONDS (default 1800), or until RUNS executions when
# given. New inputs go to build-fuzz/corpus/<target>/, the seeds in
# tests/fuzz/<target>/corpus/ stay as they are; an input that breaks a target
# is kept in build-fuzz/findings/ and makes the script fail.
#
# With --unit-suites the same build also makes the unit suites and runs them
# (CTest label unit) before the targets: every library there is built with
# both sanitizers already, so the test command needs no second sanitizer
# build for them. With --build-only it builds and stops there (the test
# command builds beside another suite, then runs).
set -euo pipefail
cd "$(dirname "$0")/.."
unit_suites=""
if [ "${1:-}" = "--unit-suites" ]; then
  unit_suites=1
  shift
fi
build_only=""
if [ "${1:-}" = "--build-only" ]; then
  build_only=1
  shift
fi
seconds=${1:-1800}
runs=${2:--1}

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DSTOWBENCH_FUZZ=ON -DSTOWBENCH_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
built=(stowbench_fuzz_targets)
[ -n "$unit_suites" ] && built+=(stowbench_unit_tests)
cmake --build build-fuzz -j"$(nproc)" --target "${built[@]}"
[ -n "$build_only" ] && exit 0
if [ -n "$unit_suites" ]; then
  ctest --test-dir build-fuzz -L unit --output-on-failure
fi

targets=(multipart_parser checksum_line query_decoding path_segment version_order page_protocol s3_listing
  request_framing list_cursor byte_range deb_metadata rpm_metadata file_name_metadata server_answers server_address
  token_file authorization_header server_bridge_message upload_bridge_message json_text)
mkdir -p build-fuzz/findings
failed=()
for target in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$target"
  log="build-fuzz/$target.log"
  if "build-fuzz/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -runs="$runs" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/$target-" \
    "build-fuzz/corpus/$target" "tests/fuzz/$target/corpus" >"$log" 2>&1; then
    outcome="no findings"
  else
    outcome="FINDING (see $log and build-fuzz/findings/)"
    failed+=("$target")
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  printf '%-18s %12s executions in %ss: %s\n' "$target" "${executions:-?}" "$seconds" "$outcome"
done
if [ ${#failed[@]} -gt 0 ]; then
  for target in "${failed[@]}"; do tail -n 40 "build-fuzz/$target.log" >&2; done
  exit 1
fi
