#!/usr/bin/env bash
# Memory: the sum of PSS (/proc/PID/smaps_rollup) over the app and every
# process it starts, once the page is "Ready" and again after an upload of
# 256 MiB, for the program and for Chromium in app mode on the same page.
#
# "Ready" is the arrival of the page's start-up request at a recording proxy
# (see startup.sh); each reading is taken 1 s later, so that the start-up
# request's answer has been handled. The upload ends when the reference
# server moves the received files into place, right before it answers; the
# second reading is taken 1 s after that.
source "$(dirname "$0")/lib/common.sh"
source "$BENCH_LIB/window.sh"
source "$BENCH_LIB/setup.sh"
parse_common_args "$@"
bench_init
setup_window_bench

OUT="${BENCH_OUT:-$BENCH_DIR/out}"
mkdir -p "$OUT"
size_mib=256
[[ -n "$SMOKE" ]] && size_mib=4
package="$WORK/data/memory-$size_mib.bin"
make_package "$package" "$size_mib"

declare -A READY AFTER PROCS BREAKDOWN MED_READY MED_AFTER
bc_div() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
note "preparing profiles (first start of each app)"
for kind in $APPS; do prepare_profile "$kind" "$WORK/profile-$kind" "$RECORDER_URL"; done

for ((run = 0; run <= RUNS; run++)); do
  for kind in $APPS; do
    skip="$(line_count "$RECORD_LOG")"
    launch_app "$kind" "$WORK/profile-$kind" "$PAGE_URL"
    wait_ready "$skip" >/dev/null
    sleep 1
    ready_kib="$(pss_kib "$APP_PID" "$APP_MARK")"
    procs="$(process_count "$APP_PID" "$APP_MARK")"
    ((run == RUNS)) && BREAKDOWN[$kind]="$(pss_by_name "$APP_PID" "$APP_MARK")"

    page_fill_metadata debian 12 bench-memory "$kind.$run.$(date +%s%N)"
    page_pick_file "$package"
    skip="$(line_count "$WATCH_LOG")"
    page_press_upload >/dev/null
    wait_upload_end "$skip" 300 >/dev/null || { screenshot "$OUT/memory-$kind-failed.png"; die "$kind: the upload did not reach the server (see $OUT/memory-$kind-failed.png)"; }
    sleep 1
    after_kib="$(pss_kib "$APP_PID" "$APP_MARK")"
    ((run == RUNS)) && screenshot "$OUT/memory-$kind-after-upload.png"
    close_app
    drop_stored_files
    note "$kind run $run: ready $ready_kib KiB, after upload $after_kib KiB, $procs processes"
    ((run == 0)) && continue
    READY[$kind]+="$((ready_kib / 1024)) "
    AFTER[$kind]+="$((after_kib / 1024)) "
    PROCS[$kind]="$procs"
  done
done

echo "## Memory: PSS of the whole process tree (MiB, $RUNS runs after 1 warm-up; load $(load_average))"
echo "| App | processes | at Ready: median | min | max | after a $size_mib MiB upload: median | min | max |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
for kind in $APPS; do
  label="$(app_label "$kind")"
  read -r rm rn rx <<<"$(stats ${READY[$kind]:-})"
  read -r am an ax <<<"$(stats ${AFTER[$kind]:-})"
  echo "| $label | ${PROCS[$kind]} | $rm | $rn | $rx | $am | $an | $ax |"
  MED_READY[$kind]="$rm"; MED_AFTER[$kind]="$am"
done
for kind in $APPS; do
  [[ $kind == ui ]] && continue
  echo "| ratio stowbench-ui / $(app_label "$kind") (median) | | $(ratio "${MED_READY[ui]:-}" "${MED_READY[$kind]}") | | | $(ratio "${MED_AFTER[ui]:-}" "${MED_AFTER[$kind]}") | | |"
done
echo
echo "Window after the last upload: $OUT/memory-<app>-after-upload.png"
echo
echo "Where the memory is at \"Ready\" (last run; MiB of PSS by process name: total, anonymous, file mappings, shared memory):"
echo "| App | process | PSS | anonymous | files | shared |"
echo "|---|---|---:|---:|---:|---:|"
for kind in $APPS; do
  label="$(app_label "$kind")"
  while read -r name p a f s; do
    printf '| %s | %s | %.1f | %.1f | %.1f | %.1f |\n' "$label" "$name" "$(bc_div "$p")" "$(bc_div "$a")" "$(bc_div "$f")" "$(bc_div "$s")"
  done <<<"${BREAKDOWN[$kind]}"
done
