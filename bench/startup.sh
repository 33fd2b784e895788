#!/usr/bin/env bash
# Start-up time: from exec to the page's "Ready", for the program and for
# Chromium in app mode showing the same page from a local server, both
# against the same reference server.
#
# "Ready" is observed without touching either app: the page shows "Ready"
# and right after it sends its start-up request (GET /packages/filters?);
# a recording proxy in front of the reference server time-stamps that
# request's arrival. Both apps carry a profile prepared by one earlier start
# (which saved the proxy as the page's server URL), like a user's second
# start.
source "$(dirname "$0")/lib/common.sh"
source "$BENCH_LIB/window.sh"
source "$BENCH_LIB/setup.sh"
parse_common_args "$@"
bench_init
setup_window_bench

declare -A SAMPLES CPU
note "preparing profiles (first start of each app)"
for kind in $APPS; do prepare_profile "$kind" "$WORK/profile-$kind" "$RECORDER_URL"; done

# One untimed warm-up start each, then RUNS timed starts, alternating apps.
for ((run = 0; run <= RUNS; run++)); do
  for kind in $APPS; do
    skip="$(line_count "$RECORD_LOG")"
    t0="$(now_ms)"
    launch_app "$kind" "$WORK/profile-$kind" "$PAGE_URL"
    ready="$(wait_ready "$skip")"
    # Where the start-up went: CPU time of each process of the app so far.
    cpu="$(cpu_by_name "$APP_PID" "$APP_MARK")"
    close_app
    ms="$(ms_between "$t0" "$ready")"
    if ((run == 0)); then note "$kind warm-up: $ms ms"; continue; fi
    note "$kind run $run: $ms ms"
    SAMPLES[$kind]+="$ms "
    while read -r name used; do CPU["$kind|$name"]+="$used "; done <<<"$cpu"
  done
done

echo "## Start-up: exec to \"Ready\" (ms, $RUNS runs after 1 warm-up; load $(load_average))"
echo "| App | median | min | max |"
echo "|---|---:|---:|---:|"
declare -A MEDIAN
for kind in $APPS; do
  read -r med min max <<<"$(stats ${SAMPLES[$kind]:-})"
  MEDIAN[$kind]="$med"
  echo "| $(app_label "$kind") | $med | $min | $max |"
done
for kind in $APPS; do
  [[ $kind == ui ]] && continue
  echo "| ratio stowbench-ui / $(app_label "$kind") (median) | $(ratio "${MEDIAN[ui]:-}" "${MEDIAN[$kind]}") | | |"
done
echo
echo "CPU time used by each process of the app until \"Ready\" (ms, median of the timed runs):"
echo "| App | process | CPU ms |"
echo "|---|---|---:|"
for key in $(printf '%s\n' "${!CPU[@]}" | sort); do
  read -r med _ <<<"$(stats ${CPU[$key]})"
  echo "| $(app_label "${key%%|*}") | ${key#*|} | $med |"
done
